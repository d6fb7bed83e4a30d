#pragma once

#include <QString>
#include <array>
#include <optional>

namespace corvane {

// Where the model of a request runs. Stored as its raw text.
enum class ModelProvider { codex, claude, antigravity, ollama, litellm, localLLM };

QString toString(ModelProvider provider);
std::optional<ModelProvider> parseModelProvider(const QString& raw);
// "Codex/OpenAI", "Claude/Anthropic", ... as routing messages and status labels show them.
QString displayName(ModelProvider provider);
const std::array<ModelProvider, 6>& allModelProviders();

} // namespace corvane
