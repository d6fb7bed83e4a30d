#pragma once

#include "Process/EnvironmentMap.h"
#include "Vocabulary/CodexModelProxy.h"
#include "Vocabulary/CodexSandboxMode.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The settings an app-server was started for.
struct CodexAppServerConnectionContext {
    std::optional<QString> workingDirectory{};
    std::optional<QString> model{};
    std::optional<QString> reasoningEffort{};
    std::optional<CodexSandboxMode> sandbox{};
    std::optional<QString> approvalPolicy{};

    bool operator==(const CodexAppServerConnectionContext&) const = default;

    // Whether a server started for this context may serve `requested`: the same project, and every
    // setting the request names is the one this server has.
    bool accepts(const CodexAppServerConnectionContext& requested) const;
};

// The configuration overrides that point Codex at a proxied model provider.
QStringList codexProviderOverrides(const CodexModelProxy& proxy);
// "-c <override>" pairs for the proxy, then "app-server --listen <address>" demanding the key in
// `capabilityTokenFile` of every websocket client: there is no form without it.
QStringList appServerLaunchArguments(const QString& listenAddress,
                                     const std::optional<CodexModelProxy>& proxy,
                                     const QString& capabilityTokenFile);
// With a proxy, OPENAI_API_KEY becomes its key, or a placeholder when it has none.
EnvironmentMap environmentWithProxyAPIKey(EnvironmentMap environment,
                                          const std::optional<CodexModelProxy>& proxy);
// Whether this Codex executable accepts "--ws-auth capability-token"; asked once per path, again when it
// could not be asked.
bool codexSupportsCapabilityToken(const QString& executable);

} // namespace corvane
