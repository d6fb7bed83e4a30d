/*
 * Returns the first executable path found by three routes. The `which` child processes and the
 * login zsh come either side of a plain check of fixed paths on disk. The shell comes last, so it
 * starts only when both others find nothing.
 */
#include "Endpoints/AntigravityExecutableLookup.h"

#include "Process/ExecutablePath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace corvane {

namespace {

// Given to each lookup command separately, so two `which` calls and the shell may together wait 30
// seconds.
constexpr std::chrono::milliseconds lookupTimeout{10000};

} // namespace

std::optional<QString> whichAntigravityExecutable() {
    for (const char* name : {"agy", "antigravity"})
        if (auto path = executablePathFromLookupCommand(QStringLiteral("/usr/bin/env"),
                                                        {QStringLiteral("which"), QString::fromLatin1(name)},
                                                        lookupTimeout))
            return path;
    return std::nullopt;
}

std::optional<QString> defaultAntigravityExecutablePath() {
    // Name outranks folder: /usr/local/bin/agy is tried before /opt/homebrew/bin/antigravity.
    for (const char* candidate : {"/opt/homebrew/bin/agy", "/usr/local/bin/agy",
                                  "/opt/homebrew/bin/antigravity", "/usr/local/bin/antigravity"}) {
        const QFileInfo info(QString::fromLatin1(candidate));
        if (info.isFile() && info.isExecutable())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return std::nullopt;
}

std::optional<QString> loginShellAntigravityExecutable() {
    // `command -v` also reports aliases and functions, which `whence -p` passes over; `|| true`
    // gives a zero exit status when nothing is found.
    return executablePathFromLookupCommand(
        QStringLiteral("/bin/zsh"),
        {QStringLiteral("-lic"),
         QStringLiteral("whence -p agy 2>/dev/null || command -v agy 2>/dev/null || whence -p antigravity "
                        "2>/dev/null || command -v antigravity 2>/dev/null || true")},
        lookupTimeout);
}

std::optional<QString> locateAntigravityExecutable() {
    if (auto path = whichAntigravityExecutable())
        return path;
    if (auto path = defaultAntigravityExecutablePath())
        return path;
    return loginShellAntigravityExecutable();
}

} // namespace corvane
