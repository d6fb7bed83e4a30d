/*
 * Tries the sources of a lookup in a fixed order and stops at the first that gives an executable
 * file; whatever a command prints goes through the same check as the configured path.
 */
#include "Process/ExecutableLookup.h"

#include "Process/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

QString loginShellLookupScript(const QStringList& names) {
    QStringList steps;
    for (const QString& name : names)
        steps << QStringLiteral("whence -p %1 2>/dev/null").arg(name)
              << QStringLiteral("command -v %1 2>/dev/null").arg(name);
    // Ends the chain with exit status 0 even when no name matched, so a miss is not taken for a
    // failed command.
    steps << QStringLiteral("true");
    return steps.join(QStringLiteral(" || "));
}

std::optional<QString> findExecutable(const ExecutableLookup& lookup) {
    if (auto configured = executablePathFromLookupOutput(lookup.configuredValue))
        return configured;
    for (const QString& name : lookup.names)
        if (auto found = executablePathFromLookupCommand(
                QStringLiteral("/usr/bin/env"), {QStringLiteral("which"), name}, executableWhichTimeout))
            return found;
    for (const QString& location : lookup.knownLocations)
        if (const QFileInfo file(location); file.isFile() && file.isExecutable())
            return QDir::cleanPath(location);
    // Without names the script would be just `true`, and a shell would start for nothing.
    if (lookup.names.isEmpty())
        return std::nullopt;
    return executablePathFromLookupCommand(QStringLiteral("/bin/zsh"),
                                           {QStringLiteral("-lic"), loginShellLookupScript(lookup.names)},
                                           executableLoginShellTimeout);
}

} // namespace corvane
