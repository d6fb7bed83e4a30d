/*
 * Finds the Codex command-line program. The settings overloads only read the stored path and pass
 * it to the text overloads, so both follow the same rules. Full resolution hands the configured
 * text, the command name and the candidate list to the shared finder in one request, while the
 * known-location check tests the same candidates on disk itself and starts no process.
 */
#include "Codex/CodexExecutableLookup.h"

#include "Codex/CodexSettings.h"
#include "Process/ExecutableLookup.h"
#include "Process/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

std::optional<QString> configuredCodexExecutablePath(const QString& configuredValue) {
    const QString trimmed = configuredValue.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return executablePathFromLookupOutput(trimmed);
}

std::optional<QString> configuredCodexExecutablePath(const SettingsStore& settings) {
    return configuredCodexExecutablePath(CodexSettings::executablePath.read(settings));
}

QStringList knownCodexExecutableCandidates() {
    QStringList candidates{
        QStringLiteral("/opt/homebrew/bin/codex"),
        QStringLiteral("/usr/local/bin/codex"),
        QStringLiteral("/Applications/Codex.app/Contents/Resources/codex"),
    };
    const QString home = QDir::homePath();
    candidates << home + QStringLiteral("/.local/bin/codex");
    const QString npmPrefix = qEnvironmentVariable("NPM_CONFIG_PREFIX").trimmed();
    // A relative prefix would tie the candidate to the working directory, so it is left out. A
    // prefix of /opt/npm/ gives /opt/npm/bin/codex, because cleanPath folds the doubled slash.
    if (!npmPrefix.isEmpty() && QDir::isAbsolutePath(npmPrefix))
        candidates << QDir::cleanPath(npmPrefix + QStringLiteral("/bin/codex"));
    candidates << home + QStringLiteral("/.npm-global/bin/codex");
    return candidates;
}

std::optional<QString> knownCodexExecutablePath() {
    for (const QString& candidate : knownCodexExecutableCandidates()) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

std::optional<QString> resolveCodexExecutablePath(const QString& configuredValue) {
    return findExecutable(
        {configuredValue.trimmed(), {QStringLiteral("codex")}, knownCodexExecutableCandidates()});
}

std::optional<QString> resolveCodexExecutablePath(const SettingsStore* settings) {
    // Null settings act like a blank configured path.
    return resolveCodexExecutablePath(settings ? CodexSettings::executablePath.read(*settings) : QString());
}

} // namespace corvane
