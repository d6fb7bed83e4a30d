#pragma once

#include <QString>
#include <array>
#include <optional>

namespace corvane {

// The agent program that does the work of a request. Stored as its raw text.
enum class AgentProvider { codex, claude, antigravity, localLLM };

QString toString(AgentProvider provider);
std::optional<AgentProvider> parseAgentProvider(const QString& raw);
// Every agent in declaration order, the order pickers list them in.
const std::array<AgentProvider, 4>& allAgentProviders();

} // namespace corvane
