#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class CancellationFlag;

// File-system reads of the build-data scan. None of them follows a symbolic link: a link is reported as
// a link, never entered, never sized, never read through.
namespace BuildDataFileSystem {

struct Entry {
    QString name;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    bool isRegularFile = false;
};

// What lstat() says of `path` itself; none when it cannot be read.
std::optional<Entry> entryAt(const QString& path);

// Whether something exists at `path` following links, and whether that is a folder.
bool exists(const QString& path);
bool isDirectoryFollowingLinks(const QString& path);

// The entries of a folder, hidden ones included, in name order; none when it cannot be listed. The folder
// itself is listed through a link only when asked: the user may keep a global folder on another volume.
enum class FolderLink { refuse, follow };
std::optional<QList<Entry>> list(const QString& folder, FolderLink link = FolderLink::refuse);

// The whole file when `path` is a regular file (not a link) of at most `limit` bytes; none otherwise.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit);

// Space on disk: a regular file's allocated blocks, or the sum over every regular file below a folder
// (hidden files and bundle contents included). Links and folders add nothing; whatever cannot be read,
// and a cancelled walk, stops adding.
qint64 allocatedByteCount(const QString& path, const CancellationFlag& cancel);

// Calls `visit` with the path of every regular file named `name` below `folder`, leaving hidden entries
// (names starting with ".") out and not entering them.
void forEachVisibleFileNamed(const QString& folder, const QByteArray& name, const CancellationFlag& cancel,
                             const std::function<void(const QString& path)>& visit);

} // namespace BuildDataFileSystem

} // namespace corvane
