#include "Vocabulary/AgentProvider.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<AgentProvider, 4> texts{{{
    {AgentProvider::codex, "codex"},
    {AgentProvider::claude, "claude"},
    {AgentProvider::antigravity, "antigravity"},
    {AgentProvider::localLLM, "local-llm"},
}}};
} // namespace

QString toString(AgentProvider provider) { return texts.text(provider); }
std::optional<AgentProvider> parseAgentProvider(const QString& raw) { return texts.parse(raw); }

const std::array<AgentProvider, 4>& allAgentProviders() {
    static const auto all = texts.all();
    return all;
}

} // namespace corvane
