/*
 * Words a failure for the user from its kind, adding the stored text or exit code where the kind
 * carries one.
 */
#include "Endpoints/AntigravityExecutorError.h"

namespace corvane {

QString AntigravityExecutorError::description() const {
    switch (kind) {
    case Kind::launchFailed:
        return QStringLiteral("Failed to start Antigravity: ") + text;
    case Kind::failed: {
        const QString trimmed = text.trimmed();
        // Exit code 2 with the text " bad model " gives "Antigravity command failed (2): bad
        // model"; blank text gives the sentence below.
        if (!trimmed.isEmpty())
            return QStringLiteral("Antigravity command failed (") + QString::number(exitCode) +
                   QStringLiteral("): ") + trimmed;
        return QStringLiteral("Antigravity command failed with exit code ") + QString::number(exitCode) +
               QLatin1Char('.');
    }
    case Kind::alreadyRunning:
        return QStringLiteral("Antigravity execution is already running.");
    case Kind::notInstalled:
        return QStringLiteral("Antigravity CLI was not found. Install Antigravity CLI and try again.");
    case Kind::cancelled:
        return QStringLiteral("Antigravity run was cancelled.");
    }
    // Reached only when kind holds none of the enumerators, since each case returns.
    return text;
}

} // namespace corvane
