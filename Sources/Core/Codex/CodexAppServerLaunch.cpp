/*
 * Holds the decisions around starting an app-server: whether a running one fits a request, which
 * arguments and environment a new one gets, and whether the executable knows the token options
 * those arguments use. The functions keep no state, except that the capability check remembers its
 * answers per path for the life of the process.
 */
#include "Codex/CodexAppServerLaunch.h"

#include "Process/SynchronousProcess.h"

#include <QHash>
#include <QMutex>

namespace corvane {

namespace {

QString quoted(const QString& value) {
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslashes added for the quotes. A value a"b comes out as "a\"b", with its outer quotes.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// An unset request accepts whatever the server has. A set one needs an equal value, so a request
// for a model is turned down by a server started without one.
template <typename T> bool optionalAccepts(const std::optional<T>& have, const std::optional<T>& requested) {
    return !requested || (have && *have == *requested);
}

} // namespace

bool CodexAppServerConnectionContext::accepts(const CodexAppServerConnectionContext& requested) const {
    // The directory is compared strictly, unlike the rest: unset matches only unset.
    return workingDirectory == requested.workingDirectory && optionalAccepts(model, requested.model) &&
           optionalAccepts(reasoningEffort, requested.reasoningEffort) &&
           optionalAccepts(sandbox, requested.sandbox) &&
           optionalAccepts(approvalPolicy, requested.approvalPolicy);
}

QStringList codexProviderOverrides(const CodexModelProxy& proxy) {
    const QString prefix = QStringLiteral("model_providers.") + proxy.id;
    return {QStringLiteral("model_provider=") + quoted(proxy.id),
            prefix + QStringLiteral(".name=") + quoted(proxy.displayName),
            prefix + QStringLiteral(".base_url=") + quoted(proxy.baseURL),
            prefix + QStringLiteral(".wire_api=") + quoted(proxy.wireAPI),
            QStringLiteral("forced_login_method=\"api\"")};
}

QStringList appServerLaunchArguments(const QString& listenAddress,
                                     const std::optional<CodexModelProxy>& proxy,
                                     const QString& capabilityTokenFile) {
    QStringList arguments;
    // The overrides come before the subcommand, each behind its own -c, so a proxy's five
    // overrides add ten arguments.
    if (proxy)
        for (const QString& override : codexProviderOverrides(*proxy))
            arguments << QStringLiteral("-c") << override;
    arguments << QStringLiteral("app-server") << QStringLiteral("--listen") << listenAddress
              << QStringLiteral("--ws-auth") << QStringLiteral("capability-token")
              << QStringLiteral("--ws-token-file") << capabilityTokenFile;
    return arguments;
}

EnvironmentMap environmentWithProxyAPIKey(EnvironmentMap environment,
                                          const std::optional<CodexModelProxy>& proxy) {
    if (!proxy)
        return environment;
    // A key of nothing but whitespace counts as missing and gets the placeholder.
    const QString key = proxy->apiKey.value_or(QString()).trimmed();
    environment.insert(QStringLiteral("OPENAI_API_KEY"),
                       key.isEmpty() ? QStringLiteral("tallow-localauth1") : key);
    return environment;
}

bool codexSupportsCapabilityToken(const QString& executable) {
    static QMutex lock;
    static QHash<QString, bool> answers;
    {
        // The lock is dropped before the help process runs, so a slow executable does not hold up
        // callers asking about others. Two threads may then both ask about the same path, and each
        // stores its own answer.
        QMutexLocker locker(&lock);
        if (const auto it = answers.constFind(executable); it != answers.constEnd())
            return *it;
    }
    const auto help = runProcessCapturingOutput(
        executable, {QStringLiteral("app-server"), QStringLiteral("--help")}, std::chrono::seconds(10));
    // All three words must appear, since appServerLaunchArguments always passes all three.
    const bool supported = help && help->standardOutput.contains(QStringLiteral("--ws-auth")) &&
                           help->standardOutput.contains(QStringLiteral("capability-token")) &&
                           help->standardOutput.contains(QStringLiteral("--ws-token-file"));
    // A Codex that could not be asked (a busy machine outlasting the wait) is asked again next time: its
    // "no" would refuse every run until the program restarts.
    if (!help || help->timedOut)
        return false;
    QMutexLocker locker(&lock);
    answers.insert(executable, supported);
    return supported;
}

} // namespace corvane
