/*
 * Both entry points differ only in access mode and share one sequence: open, check the file, lock
 * it, then confirm the path still names it.
 */
#include "Platform/HeldLock.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

int lockOpened(const QString& path, int flags) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    struct stat named {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so the reason for the failure is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Inode numbers are unique only within one device, so both must match; closing the descriptor
    // also drops the lock.
    if (::lstat(native.constData(), &named) != 0 || named.st_ino != info.st_ino ||
        named.st_dev != info.st_dev) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

} // namespace

int takeHeldLock(const QString& path, int flags) {
    return lockOpened(path, flags | O_RDWR);
}

int takeHeldLockToRead(const QString& path) {
    return lockOpened(path, O_RDONLY);
}

} // namespace corvane
