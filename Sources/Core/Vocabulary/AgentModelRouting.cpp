/*
 * Decides how an agent can run a model provider's models and words that decision for the user.
 * resolveAgentModelRouting compares the pair and consults the provider's ModelProviderRoute; the
 * resulting value keeps the kind but not the proxy. The proxy accessors look the route up again
 * when asked, and the display title is derived from the same decision, so the label and the
 * routing agree.
 */
#include "Vocabulary/AgentModelRouting.h"

#include "Vocabulary/ModelProviderRoute.h"

namespace corvane {

std::optional<CodexModelProxy> AgentModelRouting::codexProxy() const {
    // Only the kind is checked here, not the agent, so the caller picks the accessor that matches
    // the agent it starts.
    if (kind != Kind::proxied)
        return std::nullopt;
    return ModelProviderRoute::forProvider(modelProvider).codexProxy;
}

std::optional<ClaudeModelProxy> AgentModelRouting::claudeProxy() const {
    if (kind != Kind::proxied)
        return std::nullopt;
    return ModelProviderRoute::forProvider(modelProvider).claudeProxy;
}

// Only the ends are trimmed, so spaces inside a name stay; a name of nothing but spaces gives
// nullopt.
std::optional<QString> AgentModelRouting::trimmedModel(const QString& requestedModel) {
    QString trimmed = requestedModel.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

AgentModelRouting resolveAgentModelRouting(AgentProvider agent, ModelProvider modelProvider) {
    using Kind = AgentModelRouting::Kind;
    const QString name = displayName(modelProvider);
    const ModelProviderRoute route = ModelProviderRoute::forProvider(modelProvider);
    // Captures by reference, so it must not outlive this call; it fills in the pair so that each
    // branch states only a kind and a sentence.
    auto decision = [&](Kind kind, QString message) {
        return AgentModelRouting{agent, modelProvider, kind, std::move(message)};
    };

    switch (agent) {
    case AgentProvider::codex:
        // The native test comes before the proxy test, so an agent's own provider stays native
        // even if its route also lists a proxy.
        if (modelProvider == ModelProvider::codex)
            return decision(Kind::native,
                            QStringLiteral("Codex/OpenAI models are handled natively by the Codex agent."));
        if (route.codexProxy)
            return decision(Kind::proxied,
                            name + QStringLiteral(" is routed through the Codex agent proxy profile."));
        return decision(
            Kind::unsupported,
            name + QStringLiteral(" cannot be passed to the Codex agent as a model name. Use a matching "
                                  "agent, or configure an OpenAI-compatible proxy route."));
    case AgentProvider::claude:
        if (modelProvider == ModelProvider::claude)
            return decision(
                Kind::native,
                QStringLiteral("Claude/Anthropic models are handled natively by the Claude agent."));
        // Looks at the Claude proxy alone: a provider whose route has only a Codex proxy ends up
        // unsupported for this agent.
        if (route.claudeProxy)
            return decision(Kind::proxied,
                            name + QStringLiteral(" is routed through the Claude agent proxy environment."));
        return decision(
            Kind::unsupported,
            name + QStringLiteral(" cannot be passed to the Claude agent as a model name. Use a matching "
                                  "agent, or configure an Anthropic-compatible proxy route."));
    case AgentProvider::antigravity:
        if (modelProvider == ModelProvider::antigravity)
            return decision(
                Kind::native,
                QStringLiteral("Antigravity models are handled natively by the Antigravity CLI."));
        // No route is consulted for this agent, so every provider but its own is unsupported.
        return decision(Kind::unsupported, name + QStringLiteral(" is not routed through Antigravity yet."));
    case AgentProvider::localLLM:
        break;
    }
    // Reached by localLLM through the break above, whatever the model provider is.
    return decision(Kind::registeredEndpoint,
                    QStringLiteral("OpenAI Compatible agent uses its registered endpoint and model."));
}

QString agentModelDisplayTitle(AgentProvider agent, ModelProvider modelProvider) {
    // An unsupported pair gets the plain agent name too, so the title alone does not tell whether
    // the pair can run.
    if (resolveAgentModelRouting(agent, modelProvider).kind == AgentModelRouting::Kind::proxied)
        return displayName(agent) + QStringLiteral(" via ") + displayName(modelProvider);
    return displayName(agent);
}

} // namespace corvane
