#pragma once

#include "Vocabulary/ClaudeModelProxy.h"
#include "Vocabulary/CodexModelProxy.h"
#include "Vocabulary/ModelProvider.h"

#include <optional>

namespace corvane {

// The proxy route of a model provider: how each agent reaches it through a local router, if at all.
struct ModelProviderRoute {
    ModelProvider provider = ModelProvider::codex;
    std::optional<CodexModelProxy> codexProxy{};
    std::optional<ClaudeModelProxy> claudeProxy{};

    bool operator==(const ModelProviderRoute&) const = default;

    // The fixed presets: Ollama and LiteLLM have both proxies, every other provider none.
    static ModelProviderRoute forProvider(ModelProvider provider);
};

// The credential local routers get when none is configured: they ignore it, but the agents refuse to
// start without one.
QString localProxyPlaceholderCredential();

} // namespace corvane
