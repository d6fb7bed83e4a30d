/*
 * Works out the per-user data location from environment variables and the user database, as text
 * alone: no path is looked up on disk, so a symbolic link before ".." is not followed. Each source
 * that gives a value is passed through cleanPath before use, and an empty string carries "not
 * found" from one step to the next.
 */
#include "MemoryCore/UserDataHome.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvane::memorycore {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// HOME, else the user database's entry, else nothing: a missing HOME must not put the data folder at
// the root of the file system.
std::string homeFolder() {
    if (const std::string home = variable("HOME"); !home.empty())
        return cleanPath(home);
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir)
        return cleanPath(entry->pw_dir);
    return {};
}

} // namespace

std::string cleanPath(const std::string& path) {
    if (path.empty())
        return path;
    const bool absolute = path.front() == '/';
    std::vector<std::string> kept;
    std::size_t start = 0;
    // `<=` lets a path ending in a slash run one last round with an empty segment, which is
    // skipped.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string segment = path.substr(start, slash - start);
        start = slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        // "/a/./b//../c/" keeps a and b, drops b at "..", and gives "/a/c"; "a/../../b" has
        // nothing left to drop at the second ".." and gives "../b".
        if (segment == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result.push_back('/');
        result += kept[i];
    }
    return result.empty() ? std::string(".") : result;
}

std::string userDataHome() {
    if (const std::string value = variable("XDG_DATA_HOME"); !value.empty() && value.front() == '/')
        return cleanPath(value);
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

} // namespace corvane::memorycore
