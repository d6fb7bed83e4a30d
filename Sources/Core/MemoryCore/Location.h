#pragma once

#include "MemoryCore/MemoryError.h"

#include <string>
#include <string_view>

namespace corvane::memorycore {

// The pseudo-project that holds memory shared by every project (the custom-provider definitions).
// Anchored at the root so that every process reaches the same database, whatever its working folder.
inline constexpr std::string_view globalMemoryProjectPath = "/corvane-global-memory";

// Where a project's memory lives, worked out once per call and handed to every step that needs it.
//
// The canonical path is the given path made absolute against the current folder, "." and ".." removed,
// symbolic links along its existing part resolved, without a trailing slash. It is formed from the file
// system's own bytes: two folders whose names are not valid UTF-8 must not share one memory, so the key
// is the SHA-256 of those bytes.
struct ProjectLocation {
    std::string canonicalBytes;
    std::string canonicalPath; // for people: the bytes as UTF-8, invalid sequences replaced
    std::string key;           // 64 lower-case hexadecimal digits

    // `projectPath` in the file system's bytes (as a command line or the environment gives it).
    static ProjectLocation of(std::string_view projectPath);

    // <data folder>/Projects/<key>, created private to the user when missing.
    Result<std::string> directory() const;
    // The project's database file inside directory().
    Result<std::string> databasePath() const;
    // <data folder>/ProjectMemory/<key>.json.enc: where an older version kept this memory encrypted.
    Result<std::string> legacyMemoryFile() const;
};

} // namespace corvane::memorycore
