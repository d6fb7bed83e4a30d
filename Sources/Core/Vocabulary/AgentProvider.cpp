/*
 * Maps agents to their stored text, their label, their own model provider and the settings key of
 * their default model. Two tables hold the texts, one for storage and parsing, the other for
 * display, so a label can change without touching saved settings.
 */
#include "Vocabulary/AgentProvider.h"

#include "Vocabulary/VocabularySettings.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
// These texts are stored and also begin the default-model keys of Codex and Claude; changing one
// orphans the values saved under it.
constexpr EnumTexts<AgentProvider, 4> texts{{{
    {AgentProvider::codex, "codex"},
    {AgentProvider::claude, "claude"},
    {AgentProvider::antigravity, "antigravity"},
    {AgentProvider::localLLM, "local-llm"},
}}};
constexpr EnumTexts<AgentProvider, 4> displayNames{{{
    {AgentProvider::codex, "Codex"},
    {AgentProvider::claude, "Claude"},
    {AgentProvider::antigravity, "Antigravity"},
    {AgentProvider::localLLM, "OpenAI Compatible"},
}}};
} // namespace

QString toString(AgentProvider provider) {
    return texts.text(provider);
}
std::optional<AgentProvider> parseAgentProvider(const QString& raw) {
    return texts.parse(raw);
}

const std::array<AgentProvider, 4>& allAgentProviders() {
    // Built on the first call and kept, so the returned reference stays valid for later use.
    static const auto all = texts.all();
    return all;
}

AgentProvider selectableAgent(AgentProvider provider) {
    return provider == AgentProvider::antigravity ? AgentProvider::codex : provider;
}

QString displayName(AgentProvider provider) {
    return displayNames.text(provider);
}

ModelProvider nativeModelProvider(AgentProvider provider) {
    switch (provider) {
    case AgentProvider::codex:
        return ModelProvider::codex;
    case AgentProvider::claude:
        return ModelProvider::claude;
    case AgentProvider::antigravity:
        return ModelProvider::antigravity;
    // The OpenAI-compatible agent leaves the switch and gets the localLLM provider below.
    case AgentProvider::localLLM:
        break;
    }
    return ModelProvider::localLLM;
}

QString defaultModelDefaultsKey(AgentProvider agent, ModelProvider modelProvider) {
    switch (agent) {
    case AgentProvider::codex:
    case AgentProvider::claude: {
        // Codex with its own provider uses the agent text plus the suffix; with another provider,
        // a dot and that provider's text follow, so each pair keeps its own model.
        const QString base = toString(agent) + QLatin1String(VocabularySettings::defaultModelSuffix);
        if (modelProvider == nativeModelProvider(agent))
            return base;
        return base + QLatin1Char('.') + toString(modelProvider);
    }
    case AgentProvider::antigravity:
        // Always suffixed, also for its own model provider: there is no bare key.
        return QLatin1String(VocabularySettings::antigravityDefaultModelPrefix) + toString(modelProvider);
    case AgentProvider::localLLM:
        break;
    }
    // The OpenAI-compatible agent has one model, whatever the model provider.
    return VocabularySettings::localLLMDefaultModel.name();
}

} // namespace corvane
