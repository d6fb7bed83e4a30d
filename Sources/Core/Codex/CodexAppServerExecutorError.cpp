/*
 * Turns a failure's kind and message into the text shown to the user. Some kinds append the stored
 * message to a fixed lead, others use a fixed sentence and ignore it, and the two model service
 * kinds add advice on a second line.
 */
#include "Codex/CodexAppServerExecutorError.h"

namespace corvane {

QString CodexAppServerExecutorError::description() const {
    switch (kind) {
    case Kind::launchFailed:
        return QStringLiteral("Failed to start Codex app-server: ") + message;
    case Kind::websocketFailed:
        return QStringLiteral("Codex app-server websocket failed: ") + message;
    case Kind::requestFailed:
        return QStringLiteral("Codex app-server request failed: ") + message;
    // Both kinds read the same to the user; only the kind tells them apart, which is what
    // usageLimit() checks.
    case Kind::turnFailed:
    case Kind::usageLimitReached:
        return QStringLiteral("Codex turn failed: ") + message;
    case Kind::alreadyRunning:
        return QStringLiteral("Codex execution is already running.");
    case Kind::notInstalled:
        return QStringLiteral("Codex CLI was not found. Install Codex CLI and try again.");
    case Kind::serverNotReady:
        return QStringLiteral("Codex app-server did not become ready.");
    case Kind::noFreePort:
        return QStringLiteral("Codex app-server could not get a port of its own: ") + message;
    case Kind::cancelled:
        return QStringLiteral("Codex run was cancelled.");
    case Kind::modelServiceUnreachable:
        return QStringLiteral("Codex cannot reach its model service: ") + message +
               QStringLiteral("\nCheck this computer's network connection (and the model provider's address "
                              "in ~/.codex/config.toml, if you set one), then send the prompt again. If "
                              "Codex is not signed in, run `codex login` in a terminal first.");
    case Kind::modelServiceRefused:
        return QStringLiteral("Codex's model service refused its sign-in: ") + message +
               QStringLiteral("\nRun `codex login` in a terminal to sign in again (or set the API key "
                              "of the model provider), then send the prompt again.");
    }
    // Reached only if the kind holds no listed enumerator. With no default label above, a compiler
    // that checks enum switches can point out a newly added kind that lacks its text.
    return {};
}

} // namespace corvane
