/*
 * Turns an error's kind, text and exit code into the sentence the user reads.
 */
#include "CustomProviders/CustomProviderExecutorError.h"

namespace corvane {

QString CustomProviderExecutorError::description() const {
    switch (kind) {
    case Kind::probeFailed:
        return QStringLiteral("Custom provider probe failed: ") + text;
    case Kind::launchFailed:
        return QStringLiteral("Failed to start custom provider: ") + text;
    case Kind::failed: {
        // Trimming decides the wording: exit code 2 with blank text gives "failed with exit code
        // 2.", with "no key" it gives "failed (2): no key". The text is joined after arg(), so a
        // %1 inside it stays as written.
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            return QStringLiteral("Custom provider command failed (%1): ").arg(exitCode) + trimmed;
        return QStringLiteral("Custom provider command failed with exit code %1.").arg(exitCode);
    }
    case Kind::alreadyRunning:
        return QStringLiteral("Custom provider execution is already running.");
    case Kind::unsupportedPreset:
        return QStringLiteral("Custom provider has no detected preset yet. Run probe again.");
    case Kind::cancelled:
        return QStringLiteral("Custom provider run was cancelled.");
    }
    return {};
}

} // namespace corvane
