#include "Vocabulary/ModelProviderRoute.h"

namespace corvane {

QString localProxyPlaceholderCredential() {
    return QStringLiteral("ollama");
}

ModelProviderRoute ModelProviderRoute::forProvider(ModelProvider provider) {
    ModelProviderRoute route;
    route.provider = provider;
    switch (provider) {
    case ModelProvider::ollama:
        route.codexProxy = CodexModelProxy{QStringLiteral("corvane-ollama"), QStringLiteral("Ollama"),
                                           QStringLiteral("http://127.0.0.1:11434/v1/"),
                                           QStringLiteral("responses"), localProxyPlaceholderCredential()};
        route.claudeProxy = ClaudeModelProxy{QStringLiteral("http://127.0.0.1:11434"),
                                             localProxyPlaceholderCredential(), true};
        break;
    case ModelProvider::litellm:
        route.codexProxy = CodexModelProxy{QStringLiteral("corvane-litellm"), QStringLiteral("LiteLLM"),
                                           QStringLiteral("http://127.0.0.1:4000/v1/"),
                                           QStringLiteral("responses"), std::nullopt};
        route.claudeProxy = ClaudeModelProxy{QStringLiteral("http://127.0.0.1:4000"), std::nullopt, false};
        break;
    case ModelProvider::codex:
    case ModelProvider::claude:
    case ModelProvider::antigravity:
    case ModelProvider::localLLM:
        break;
    }
    return route;
}

} // namespace corvane
