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
    case Kind::turnFailed:
        return QStringLiteral("Codex turn failed: ") + message;
    case Kind::alreadyRunning:
        return QStringLiteral("Codex execution is already running.");
    case Kind::notInstalled:
        return QStringLiteral("Codex CLI was not found. Install Codex CLI and try again.");
    case Kind::serverNotReady:
        return QStringLiteral("Codex app-server did not become ready.");
    }
    return {};
}

} // namespace corvane
