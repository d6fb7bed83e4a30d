#pragma once

class QString;

namespace corvane {

// Opens and locks the file at `path` (flock, exclusive) without waiting; `flags` adds to the open's
// (O_CREAT | O_EXCL for a new lock). The descriptor, or -1 with errno set when the file is missing, is not
// a plain file of this user, or someone holds it. The system frees the lock however the holder ends, so a
// lock nobody holds marks what a program that is gone left behind. Another program may remove a lock
// file between this open and this lock, and the lock would then hold a file nobody can see: the path must
// still name the locked file afterwards, or it is -1 (ENOENT).
int takeHeldLock(const QString& path, int flags = 0);
// The same for a lock file this program may read and not write (one kept in a folder that was made
// read-only): a lock taken through any descriptor of the file excludes every other.
int takeHeldLockToRead(const QString& path);

} // namespace corvane
