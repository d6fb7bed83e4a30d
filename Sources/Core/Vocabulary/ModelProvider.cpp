#include "Vocabulary/ModelProvider.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<ModelProvider, 6> texts{{{
    {ModelProvider::codex, "codex"},
    {ModelProvider::claude, "claude"},
    {ModelProvider::antigravity, "antigravity"},
    {ModelProvider::ollama, "ollama"},
    {ModelProvider::litellm, "litellm"},
    {ModelProvider::localLLM, "local-llm"},
}}};
constexpr EnumTexts<ModelProvider, 6> displayNames{{{
    {ModelProvider::codex, "Codex/OpenAI"},
    {ModelProvider::claude, "Claude/Anthropic"},
    {ModelProvider::antigravity, "Antigravity"},
    {ModelProvider::ollama, "Ollama"},
    {ModelProvider::litellm, "LiteLLM"},
    {ModelProvider::localLLM, "Local LLM"},
}}};
} // namespace

QString toString(ModelProvider provider) {
    return texts.text(provider);
}
std::optional<ModelProvider> parseModelProvider(const QString& raw) {
    return texts.parse(raw);
}
QString displayName(ModelProvider provider) {
    return displayNames.text(provider);
}

const std::array<ModelProvider, 6>& allModelProviders() {
    static const auto all = texts.all();
    return all;
}

} // namespace corvane
