#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/ClaudeModelProxy.h"
#include "Vocabulary/CodexModelProxy.h"
#include "Vocabulary/ModelProvider.h"

#include <QString>
#include <optional>

namespace corvane {

// Whether and how an agent can run a model provider's models, with the sentence the user is shown.
struct AgentModelRouting {
    enum class Kind {
        native,             // the agent runs the provider's models itself
        proxied,            // through a local router's proxy route
        registeredEndpoint, // the OpenAI-compatible client, always on its registered endpoint and model
        unsupported,        // the pair cannot run
    };

    AgentProvider agent = AgentProvider::codex;
    ModelProvider modelProvider = ModelProvider::codex;
    Kind kind = Kind::native;
    QString message{};

    bool operator==(const AgentModelRouting&) const = default;

    // The proxies the agent is started with; only a proxied routing has them.
    std::optional<CodexModelProxy> codexProxy() const;
    std::optional<ClaudeModelProxy> claudeProxy() const;

    // The requested model name as passed to the agent: trimmed, and none when nothing is left.
    static std::optional<QString> trimmedModel(const QString& requestedModel);
};

AgentModelRouting resolveAgentModelRouting(AgentProvider agent, ModelProvider modelProvider);

// The short status label of a pair: "Codex via Ollama" when proxied, else the agent's display name.
QString agentModelDisplayTitle(AgentProvider agent, ModelProvider modelProvider);

} // namespace corvane
