#include "MemoryCore/MemoryExportFile.h"

#include "MemoryCore/MemoryListings.h"
#include "MemoryCore/Store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::memorycore {

namespace {

using Code = MemoryError::Code;

constexpr std::string_view writerMark = ".export-";

std::unexpected<MemoryError> fileFailure(int error) {
    return failedWith(Code::fileSystem, std::strerror(error));
}

// When the process started, in clock ticks since boot (/proc/<pid>/stat, field 22): with the process id,
// it names one process for the life of the machine, where the id alone is reused.
std::optional<unsigned long long> startOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses itself; the fields follow its end.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(end + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 22) {
            char* rest = nullptr;
            const unsigned long long start = std::strtoull(field.c_str(), &rest, 10);
            return rest && *rest == '\0' ? std::optional(start) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::string writerName() {
    const long pid = long(::getpid());
    return std::string(writerMark) + std::to_string(pid) + '-' + std::to_string(startOf(pid).value_or(0));
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether the process that wrote `<pid>-<start>` still runs. Without a start (no /proc where it was
// written), only a process id that no process holds now counts as gone.
bool writerRuns(std::string_view pidText, std::string_view startText) {
    const long pid = std::strtol(std::string(pidText).c_str(), nullptr, 10);
    if (pid <= 0)
        return true;
    const unsigned long long start = std::strtoull(std::string(startText).c_str(), nullptr, 10);
    if (start == 0)
        return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
    const auto running = startOf(pid);
    if (running)
        return *running == start;
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Removes the new files of earlier exports of `base` in `folder` whose writer no longer runs: a plain file
// of this user named `<base>.export-<pid>-<start>.<six letters or digits>`, and nothing else.
void removeDeadWritersFiles(const std::string& folder, const std::string& base) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    const std::string prefix = base + std::string(writerMark);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix))
            continue;
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        const std::size_t dot = rest.find('.');
        if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash)
            continue;
        const std::string_view pid = rest.substr(0, dash);
        const std::string_view start = rest.substr(dash + 1, dot - dash - 1);
        const std::string_view random = rest.substr(dot + 1);
        const bool randomPart =
            random.size() == 6 && std::all_of(random.begin(), random.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
        if (!allDigits(pid) || !allDigits(start) || !randomPart || writerRuns(pid, start))
            continue;
        const std::string path = folder + '/' + std::string(name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(directory);
}

// Writes through `write` into a new file beside `name` that replaces it once complete and on disk.
Result<void> saveFile(const std::string& name,
                      const std::function<Result<void>(int, const std::string&)>& write) {
    // A rename over a device, a pipe or a folder (say /dev/stdout) would swap it for a plain file.
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return failedWith(Code::fileSystem, "not a regular file");
    // A link to a file is kept: the file it names is replaced.
    std::string file = name;
    if (char* target = ::realpath(name.c_str(), nullptr)) {
        file = target;
        std::free(target);
    }
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : file.substr(0, slash);
    removeDeadWritersFiles(folder, file.substr(slash + 1));
    std::string temporary = file + writerName() + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return fileFailure(errno);
    auto written = write(descriptor, folder);
    if (written && ::fsync(descriptor) != 0)
        written = fileFailure(errno);
    if (::close(descriptor) != 0 && written)
        written = fileFailure(errno);
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0)
        written = fileFailure(errno);
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

} // namespace

Result<void> exportToFile(const ProjectLocation& location, const std::string& file, Time now) {
    return readAsStored(location, [&](SQLiteDatabase& db, const std::string& index) -> Result<void> {
        auto saved = saveFile(file, [&](int descriptor, const std::string& folder) {
            return MemoryListings::exportDocument(MemoryListings::Context{db, index, now, folder}, now,
                                                  descriptor);
        });
        if (!saved && saved.error().code == Code::fileSystem)
            return failedWith(Code::fileSystem, "Could not write " + file + ": " + saved.error().text);
        return saved;
    });
}

} // namespace corvane::memorycore
