#pragma once

#include "Vocabulary/ModelProvider.h"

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

// The agent a choice of `provider` selects: Antigravity runs only through its custom provider definition,
// so chosen as the agent itself it is Codex; every other agent is itself.
AgentProvider selectableAgent(AgentProvider provider);

// "Codex", "Claude", "Antigravity", "OpenAI Compatible": the label of status texts, pickers and routing
// messages.
QString displayName(AgentProvider provider);
// The model provider the agent runs without help; the runtime falls back to it when the user switches to
// an agent that cannot run the selected model provider.
ModelProvider nativeModelProvider(AgentProvider provider);
// The settings key holding the default model of the pair. Every pair has one.
QString defaultModelDefaultsKey(AgentProvider agent, ModelProvider modelProvider);

} // namespace corvane
