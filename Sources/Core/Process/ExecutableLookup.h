#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace corvane {

// Where to look for an agent's command-line program, in the order the places are tried: the path the
// user configured, `which` for each name, the usual install locations, then a login shell's `whence -p`
// / `command -v` for each name (the shell reads the user's start-up files, so it sees a PATH the bridge
// process was not started with).
struct ExecutableLookup {
    QString configuredValue;
    // Plain program names of our own ("codex"): they go into the shell's script as they are.
    QStringList names;
    QStringList knownLocations;
};

// Each step has its own limit, so a start-up file that hangs costs that step and no more.
inline constexpr std::chrono::seconds executableWhichTimeout{5};
inline constexpr std::chrono::seconds executableLoginShellTimeout{10};

// The first place of `lookup` that holds an executable file; nothing when none does. Blocks the calling
// thread while the lookup commands run: callers on the main thread go through `runInBackground`.
std::optional<QString> findExecutable(const ExecutableLookup& lookup);

// "whence -p a 2>/dev/null || command -v a 2>/dev/null || ... || true": always succeeds, prints the
// first name found.
QString loginShellLookupScript(const QStringList& names);

} // namespace corvane
