#include "MemoryCore/DataFolder.h"

#include "MemoryCore/UserDataHome.h"

#include <cerrno>
#include <sys/stat.h>

namespace corvane::memorycore {

namespace {

constexpr mode_t ownerOnly = S_IRWXU;

// mkdir -p: every missing folder along `path` is created with the default mode.
bool makePath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makePath(path.substr(0, slash)))
        return false;
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Takes away what the group and others may do, and nothing else: a folder the user made read-only stays
// read-only. A folder already private keeps its mode untouched: setting it again would still write the
// folder's metadata, on every memory call an agent makes.
bool keepToOwner(const std::string& path, const struct stat& info) {
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    return ::chmod(path.c_str(), info.st_mode & ~mode_t(S_IRWXG | S_IRWXO) & 07777) == 0;
}

// The folder (and its parents) when missing, then kept to its owner.
bool ensurePrivateDirectory(const std::string& path) {
    if (!makePath(path))
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return keepToOwner(path, info);
}

} // namespace

std::optional<std::string> dataFolder() {
    const std::string home = userDataHome();
    if (home.empty())
        return std::nullopt;
    const std::string path = home + "/Corvane";
    // It holds conversation transcripts and memory: private to the user, and tightened when an older
    // version left it open. A link is taken as the user set it up.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (!makePath(path))
            return std::nullopt;
        ::chmod(path.c_str(), ownerOnly);
    } else if (struct stat entry{};
               S_ISDIR(info.st_mode) && ::lstat(path.c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode)) {
        keepToOwner(path, info);
    }
    return path;
}

bool makePrivateFolder(const std::string& base, const std::string& path) {
    // Every level below `base` is the user's own: each is made private, not only the last.
    const std::string prefix = base.ends_with('/') ? base : base + "/";
    if (!base.empty() && path.starts_with(prefix)) {
        for (std::size_t slash = path.find('/', prefix.size()); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            if (slash > prefix.size() && path[slash - 1] != '/' &&
                !ensurePrivateDirectory(path.substr(0, slash)))
                return false;
    }
    return ensurePrivateDirectory(path);
}

} // namespace corvane::memorycore
