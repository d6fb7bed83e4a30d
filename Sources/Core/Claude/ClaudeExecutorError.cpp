/*
 * Words a failed Claude run for the user, by its kind, with the stored message or exit code where
 * that kind uses them.
 */
#include "Claude/ClaudeExecutorError.h"

namespace corvane {

QString ClaudeExecutorError::description() const {
    switch (kind) {
    case Kind::launchFailed:
        return QStringLiteral("Failed to start Claude: ") + message;
    case Kind::failed: {
        // Blank output counts as none: code 2 with "bad flag\n" gives "Claude command failed (2):
        // bad flag", with only spaces "Claude command failed with exit code 2."
        const QString text = message.trimmed();
        if (!text.isEmpty())
            return QStringLiteral("Claude command failed (") + QString::number(exitCode) +
                   QStringLiteral("): ") + text;
        return QStringLiteral("Claude command failed with exit code ") + QString::number(exitCode) +
               QLatin1Char('.');
    }
    case Kind::alreadyRunning:
        return QStringLiteral("Claude execution is already running.");
    case Kind::notInstalled:
        return QStringLiteral("Claude CLI was not found. Install Claude Code and try again.");
    case Kind::hookFailed:
        return message;
    case Kind::cancelled:
        return QStringLiteral("Claude execution was cancelled.");
    }
    // Reached only when kind holds no named enumerator.
    return message;
}

} // namespace corvane
