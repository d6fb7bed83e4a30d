#pragma once

#include <string>

namespace corvane::memorycore {

// The per-user folder that holds the data folder, as Platform's userDataHome() gives it: $XDG_DATA_HOME
// when that is an absolute path, else <home>/.local/share, the home taken from $HOME, or from the user
// database when HOME is unset or empty (never the root of the file system by default). Empty when there
// is no home folder at all. Creates nothing.
std::string userDataHome();

// QDir::cleanPath for the paths above: no empty or "." segments, ".." taken back where it can be, no
// trailing slash.
std::string cleanPath(const std::string& path);

} // namespace corvane::memorycore
