#pragma once

#include <optional>
#include <string>

namespace corvane::memorycore {

// The per-user folder both programs keep their state in, the same folder Platform's appDataDirectory()
// gives: $XDG_DATA_HOME/Corvane when that is an absolute path, else <home>/.local/share/Corvane, the home
// taken from $HOME, or from the user database when HOME is unset or empty. Created private to the user
// (0700) when missing, an existing one tightened; nothing when it cannot be had.
std::optional<std::string> dataFolder();

// Creates `path` (and missing parents below `base`) private to the user, tightening an existing folder
// that is open to others. False when it cannot be had or is not a folder.
bool makePrivateFolder(const std::string& base, const std::string& path);

} // namespace corvane::memorycore
