/*
 * Turns a project path into a stable identity and into the places where its memory is stored. The
 * path is made absolute, cleaned and resolved through links, and the SHA-256 of the resulting
 * bytes becomes the key that names the project's folder or file. Asking for a location also
 * creates the private folders leading to it, so those calls can fail, while building the identity
 * itself reports no error.
 */
#include "MemoryCore/Location.h"

#include "MemoryCore/Codec.h"
#include "MemoryCore/DataFolder.h"
#include "MemoryCore/Utf8Text.h"
#include "Platform/Expected.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::memorycore {

namespace {

std::string currentFolderBytes() {
    std::string buffer(PATH_MAX, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return "/";
        // ERANGE means the folder's path is longer than the buffer, so the size doubles until it
        // fits; other errors fall back to the root.
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.c_str());
}

// "." and empty segments dropped, ".." takes the previous segment away (never above the root).
std::string cleanAbsolute(std::string_view path) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // With `<=`, a path ending in a slash gets one last empty segment, which is dropped; `end + 1`
    // then passes the size and ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string result;
    for (std::string_view segment : kept) {
        result += '/';
        result += segment;
    }
    return result.empty() ? std::string("/") : result;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// An empty path names the current folder. Any ".." is removed from the text before links are
// resolved, so it steps back over a link's name, not its target.
std::string canonicalBytesOf(std::string_view projectPath) {
    std::string path(projectPath);
    if (!path.starts_with('/'))
        path = currentFolderBytes() + '/' + path;
    path = cleanAbsolute(path);

    // Resolve links along the part of the path that exists; the rest is kept as written.
    std::string existing = path;
    std::string rest;
    // With only /home/a existing, /home/a/new/x moves "/x" and then "/new" into `rest`, leaving
    // /home/a to resolve. A link whose target is missing counts as not existing and keeps its
    // name.
    while (existing != "/" && !exists(existing)) {
        const std::size_t slash = existing.rfind('/');
        rest = existing.substr(slash) + rest;
        existing = slash > 0 ? existing.substr(0, slash) : std::string("/");
    }
    std::string resolved = existing;
    if (char* real = ::realpath(existing.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    // The root is emptied because `rest` brings its own slash: "/" and "/new" would otherwise join
    // as "//new".
    if (resolved == "/")
        resolved.clear();
    std::string result = resolved + rest;
    if (result.empty())
        return "/";
    while (result.size() > 1 && result.ends_with('/'))
        result.pop_back();
    return result;
}

// Both levels hold conversation transcripts and memory: private to the user, tightened when an older
// version left them open.
Result<std::string> privateFolder(std::string_view name, std::string_view leaf = {}) {
    const auto base = dataFolder();
    if (!base)
        return failedWith(MemoryError::Code::storageUnavailable);
    const std::string parent = *base + '/' + std::string(name);
    const std::string folder = leaf.empty() ? parent : parent + '/' + std::string(leaf);
    if (!makePrivateFolder(*base, parent) || !makePrivateFolder(*base, folder))
        return failedWith(MemoryError::Code::fileSystem, "Could not create the folder " + folder + ".");
    return folder;
}

} // namespace

ProjectLocation ProjectLocation::of(std::string_view projectPath) {
    ProjectLocation location;
    location.canonicalBytes = canonicalBytesOf(projectPath);
    location.canonicalPath = utf8(codePoints(location.canonicalBytes));
    // Hashes the bytes, not the converted text. Changing how canonicalBytesOf spells a path
    // changes the key, and the project's stored memory is then no longer found.
    location.key = sha256Hex(location.canonicalBytes);
    return location;
}

Result<std::string> ProjectLocation::directory() const {
    return privateFolder("Projects", key);
}

Result<std::string> ProjectLocation::databasePath() const {
    return transform(directory(), [](const std::string& folder) { return folder + "/project.sqlite"; });
}

// Creates the ProjectMemory folder but doesn't check that the file exists.
Result<std::string> ProjectLocation::legacyMemoryFile() const {
    return transform(privateFolder("ProjectMemory"),
                     [this](const std::string& folder) { return folder + '/' + key + ".json.enc"; });
}

} // namespace corvane::memorycore
