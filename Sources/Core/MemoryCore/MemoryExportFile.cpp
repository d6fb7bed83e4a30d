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
#include <random>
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

// Whether `text` is the name a named new file ends with: six letters or digits.
bool isRandomPart(std::string_view text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// Removes the named new files that exports into `folder` left when they died: a plain file of this user
// named `<any export's name>.export-<pid>-<start>.<six letters or digits>` whose writer no longer runs,
// and nothing else. Any export into the folder removes them, whatever file it writes.
void removeDeadWritersFiles(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        const std::size_t mark = name.rfind(writerMark);
        if (mark == std::string_view::npos || mark == 0)
            continue;
        const std::string_view rest = name.substr(mark + writerMark.size());
        const std::size_t dash = rest.find('-');
        const std::size_t dot = rest.find('.');
        if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash)
            continue;
        const std::string_view pid = rest.substr(0, dash);
        const std::string_view start = rest.substr(dash + 1, dot - dash - 1);
        if (!allDigits(pid) || !allDigits(start) || !isRandomPart(rest.substr(dot + 1)) ||
            writerRuns(pid, start))
            continue;
        const std::string path = folder + '/' + std::string(name);
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(directory);
}

// A name beside `file` for a whole new file on its way to replace it, telling its writer.
std::string writerNamedFile(const std::string& file) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string name = file + writerName() + '.';
    for (int i = 0; i < 6; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

// The new file, written where nothing of it is left if the writer dies: a file of no name in the
// target's folder (O_TMPFILE), given a name only once whole. A file system without such files gets a
// named one, which the next export into the folder removes if its writer died.
struct NewFile {
    int descriptor = -1;
    std::string name; // empty while it has none

    // Gives the unnamed file the name `to`; false with errno when it cannot.
    bool link(const std::string& to) const {
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
};

Result<NewFile> openNewFile(const std::string& folder, const std::string& file) {
    // Naming an unnamed file goes through /proc (a link from the descriptor itself needs a privilege).
    if (exportFileSeams().unnamedFiles && ::access("/proc/self/fd", X_OK) == 0) {
        const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (unnamed >= 0)
            return NewFile{unnamed, {}};
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fileFailure(errno);
    }
    std::string name = file + writerName() + ".XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0)
        return fileFailure(errno);
    return NewFile{named, std::move(name)};
}

// Puts the whole new file in the place of `file`. An unnamed one takes the name at once where there is
// no file yet; else it takes a name of its writer's, which a rename then moves over the old file.
bool replaceWith(NewFile& written, const std::string& file) {
    if (written.name.empty()) {
        if (written.link(file))
            return true;
        while (errno == EEXIST) {
            std::string name = writerNamedFile(file);
            if (written.link(name)) {
                written.name = std::move(name);
                break;
            }
        }
        if (written.name.empty())
            return false;
    }
    if (const auto& seen = exportFileSeams().beforeReplacing)
        seen(written.name);
    return ::rename(written.name.c_str(), file.c_str()) == 0;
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
    removeDeadWritersFiles(folder);
    auto opened = openNewFile(folder, file);
    if (!opened)
        return std::unexpected(opened.error());
    NewFile& created = *opened;
    auto written = write(created.descriptor, folder);
    if (written && ::fsync(created.descriptor) != 0)
        written = fileFailure(errno);
    if (written && !replaceWith(created, file))
        written = fileFailure(errno);
    if (::close(created.descriptor) != 0 && written)
        written = fileFailure(errno);
    if (!written && !created.name.empty())
        ::unlink(created.name.c_str());
    return written;
}

} // namespace

ExportFileSeams& exportFileSeams() {
    static ExportFileSeams seams;
    return seams;
}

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
