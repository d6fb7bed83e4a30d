/*
 * Holds the fixed table of local servers and finds a row by id. LocalModelConfig::parsePreset
 * takes its default endpoint, names and id prefix from a row, so changing a preset's id changes
 * the ids of entries registered from it later.
 */
#include "Endpoints/LocalLLMPreset.h"

namespace corvane {

const QList<LocalLLMPreset>& LocalLLMPreset::all() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<LocalLLMPreset> presets{
        {QStringLiteral("ollama"), QStringLiteral("Ollama"), QStringLiteral("http://localhost:11434/v1"),
         QStringLiteral("qwen2.5:32b"), false},
        {QStringLiteral("lm-studio"), QStringLiteral("LM Studio"), QStringLiteral("http://localhost:1234/v1"),
         QStringLiteral("Qwen2.5-32B-Instruct"), false},
        {QStringLiteral("llama-server"), QStringLiteral("llama-server"),
         QStringLiteral("http://localhost:8080/v1"), QStringLiteral("(model name configured on the server)"),
         false},
        {QStringLiteral("litellm"), QStringLiteral("LiteLLM"), QStringLiteral("http://localhost:4000/v1"),
         QStringLiteral("gpt-4o-mini"), true},
    };
    return presets;
}

std::optional<LocalLLMPreset> LocalLLMPreset::preset(const QString& id) {
    for (const auto& preset : all())
        if (preset.id == id)
            return preset;
    return std::nullopt;
}

} // namespace corvane
