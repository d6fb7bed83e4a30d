/*
 * Reads the file system through POSIX calls to list folders, read small files, add up disk space
 * and find files by name. Listing and walking share one loop over a folder's entries, which takes
 * each type from the listing and asks for the status only when it must. The walk keeps a stack of
 * folder paths, opens one folder at a time and hands each entry to a callback while that folder is
 * open. Failures are not reported with a reason: they give an empty optional, false, or an entry
 * left out.
 */
#include "BuildData/BuildDataFileSystem.h"

#include "Platform/CancellationFlag.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::BuildDataFileSystem {

namespace {

std::string encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// An entry's type from the listing where the file system gives it, else from lstat().
std::optional<unsigned char> typeOf(DIR* folder, const dirent* entry, struct stat* status, bool* statted) {
    *statted = false;
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type;
    // Looked up relative to the open folder, and without following, so a link is reported as a
    // link and not as its target.
    if (::fstatat(::dirfd(folder), entry->d_name, status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    *statted = true;
    // IFTODT turns the type bits of the mode into the DT_ values a listing uses, so callers
    // compare one kind of constant.
    return static_cast<unsigned char>(IFTODT(status->st_mode));
}

// Every entry of `folder` but "." and ".." (and those whose names begin with a dot, with `skipHidden`)
// whose type can be told: `visit` gets the entry, its type, and its status when telling the type took one.
template <typename Visit> void eachEntry(DIR* folder, bool skipHidden, Visit&& visit) {
    while (const dirent* entry = ::readdir(folder)) {
        if (isDotOrDotDot(entry->d_name) || (skipHidden && entry->d_name[0] == '.'))
            continue;
        struct stat status;
        bool statted = false;
        const auto type = typeOf(folder, entry, &status, &statted);
        // An entry can vanish between the listing and the status call; it is left out and the rest
        // goes on.
        if (!type)
            continue;
        // The entry and status pointers hold only during the call: the next readdir() may
        // overwrite the entry, and the status is local to this round.
        visit(entry, *type, statted ? &status : nullptr);
    }
}

DIR* openFolder(const std::string& path, bool followLink = false) {
    // O_NOFOLLOW concerns the last component only; links earlier in the path are still resolved.
    // The caller closes the returned folder with closedir().
    const int descriptor =
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
        return nullptr;
    DIR* folder = ::fdopendir(descriptor);
    // On success the folder owns the descriptor and closedir() releases it, so it is closed here
    // only on failure.
    if (!folder)
        ::close(descriptor);
    return folder;
}

// Depth first over every folder below `root` (not the root's own entry), never through a link. `visit`
// gets the open folder, the folder's path, the entry and its type.
template <typename Visit>
void walk(const std::string& root, bool skipHidden, const CancellationFlag& cancel, Visit&& visit) {
    // Paths wait on the stack instead of open folders, so a deep tree does not use up descriptors.
    std::vector<std::string> pending{root};
    // Cancellation is looked at between folders; a folder already begun is read to its end.
    while (!pending.empty() && !cancel.isCancelled()) {
        // Taken out of the vector before the loop, since push_back() below can move the vector's
        // elements while `path` is still in use.
        const std::string path = std::move(pending.back());
        pending.pop_back();
        DIR* folder = openFolder(path);
        if (!folder)
            continue;
        eachEntry(folder, skipHidden,
                  [&](const dirent* entry, unsigned char type, const struct stat* status) {
                      visit(folder, path, entry, type, status);
                      // A link has the type DT_LNK even when it points to a folder, so it is
                      // visited but not entered.
                      if (type == DT_DIR)
                          pending.push_back(path + '/' + entry->d_name);
                  });
        ::closedir(folder);
    }
}

qint64 allocatedBytes(const struct stat& status) {
    // st_blocks counts units of 512 bytes, whatever the file system's block size: 8 blocks are
    // 4096 bytes.
    return qint64(status.st_blocks) * 512;
}

} // namespace

std::optional<Entry> entryAt(const QString& path) {
    struct stat status;
    if (::lstat(encoded(path).c_str(), &status) != 0)
        return std::nullopt;
    return Entry{path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), S_ISDIR(status.st_mode),
                 S_ISLNK(status.st_mode), S_ISREG(status.st_mode)};
}

bool exists(const QString& path) {
    struct stat status;
    // stat() follows links, so a link whose target is gone does not exist here, though entryAt()
    // still reports it.
    return ::stat(encoded(path).c_str(), &status) == 0;
}

bool isDirectoryFollowingLinks(const QString& path) {
    struct stat status;
    return ::stat(encoded(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<QList<Entry>> list(const QString& folderPath, FolderLink link) {
    DIR* folder = openFolder(encoded(folderPath), link == FolderLink::follow);
    if (!folder)
        return std::nullopt;
    QList<Entry> entries;
    eachEntry(folder, false, [&](const dirent* entry, unsigned char type, const struct stat*) {
        entries.append(
            Entry{QFile::decodeName(entry->d_name), type == DT_DIR, type == DT_LNK, type == DT_REG});
    });
    ::closedir(folder);
    // The file system's own order is arbitrary; name order makes every scan of one tree alike.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit) {
    // Non-blocking, so that a named pipe or a device in the tree cannot hold the scan; it is refused below.
    const int descriptor = ::open(encoded(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status;
    std::optional<QByteArray> contents;
    // The type and size are taken from the open descriptor, not the path, so they belong to the
    // very file that is read below. A size equal to the limit is accepted.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit) {
        QByteArray bytes;
        bytes.resize(qsizetype(status.st_size));
        qsizetype filled = 0;
        bool failed = false;
        while (filled < bytes.size()) {
            // read() may return less than asked, so the loop goes on until the buffer is full or
            // the file ends. A file that grew meanwhile is cut at its first size.
            const ssize_t count = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                failed = true;
                break;
            }
            if (count == 0)
                break;
            filled += count;
        }
        if (!failed) {
            // Drops the unfilled tail if the file became shorter while it was read. An empty file
            // gives an empty array, not a missing value.
            bytes.truncate(filled);
            contents = std::move(bytes);
        }
    }
    ::close(descriptor);
    return contents;
}

qint64 allocatedByteCount(const QString& path, const CancellationFlag& cancel) {
    const std::string root = encoded(path);
    struct stat status;
    if (::lstat(root.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return 0;
    if (S_ISREG(status.st_mode))
        return allocatedBytes(status);
    if (!S_ISDIR(status.st_mode))
        return 0;
    qint64 total = 0;
    // Hidden entries are included, and the folders' own blocks are not counted. After a cancel the
    // sum so far is returned, which looks no different from a full one.
    walk(root, false, cancel,
         [&total](DIR* folder, const std::string&, const dirent* entry, unsigned char type,
                  const struct stat* known) {
             if (type != DT_REG)
                 return;
             struct stat fileStatus;
             // Saves a second status call when finding the type already took one.
             if (known)
                 fileStatus = *known;
             else if (::fstatat(::dirfd(folder), entry->d_name, &fileStatus, AT_SYMLINK_NOFOLLOW) != 0)
                 return;
             total += allocatedBytes(fileStatus);
         });
    return total;
}

void forEachVisibleFileNamed(const QString& folder, const QByteArray& name, const CancellationFlag& cancel,
                             const std::function<void(const QString& path)>& visit) {
    walk(encoded(folder), true, cancel,
         [&](DIR*, const std::string& path, const dirent* entry, unsigned char type, const struct stat*) {
             // Names are compared as raw bytes, so case and Unicode form must match exactly. A
             // folder with this name is not reported, but it is searched.
             if (type == DT_REG && name == entry->d_name)
                 visit(QFile::decodeName(QByteArray::fromStdString(path + '/' + entry->d_name)));
         });
}

} // namespace corvane::BuildDataFileSystem
