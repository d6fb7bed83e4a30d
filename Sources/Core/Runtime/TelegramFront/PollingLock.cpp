/*
 * Makes sure that one process at a time polls a given bot token. The token is hashed into a file
 * name, the file is opened and an exclusive flock is tried without waiting; the descriptor then is
 * the lock, and -1 means none is held. It is opened close-on-exec, since a started program that
 * inherited it would keep the lock alive.
 */
#include "Runtime/TelegramFront/PollingLock.h"

#include "Platform/AppPaths.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace corvane {

// The source is left at -1, so its destructor does not unlock what has moved here.
PollingLock::PollingLock(PollingLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

PollingLock& PollingLock::operator=(PollingLock&& other) noexcept {
    // Without this check a self-move would release the very lock it is meant to keep.
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

PollingLock::~PollingLock() {
    release();
}

// The file itself stays in place: if it were deleted, one process could hold the old file and
// another lock a new one of the same name.
void PollingLock::release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    // Makes a second call, such as the destructor's, do nothing instead of closing a number the
    // system may have given to another file.
    m_fd = -1;
}

QString PollingLock::Error::description() const {
    if (failure == Failure::heldElsewhere)
        return QStringLiteral("Another Corvane process is polling this bot.");
    return QStringLiteral("The polling lock cannot be used: %1").arg(reason);
}

std::expected<PollingLock, PollingLock::Error> PollingLock::tryAcquire(const QString& token) {
    const auto folder = privateTemporaryDirectory();
    if (!folder)
        return std::unexpected(Error{Failure::unavailable, folder.error()});
    // Trimmed so that stray white space around the same token leads to the same file. Half of the
    // 64 hex digits, 128 bits, still tells tokens apart.
    const QByteArray digest =
        QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QByteArray path = QFile::encodeName(*folder + QStringLiteral("/telegram-poll-") +
                                              QString::fromLatin1(digest) + QStringLiteral(".lock"));
    // No links: the folder is private, but the lock file must be the one we name.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(Error{Failure::unavailable, QString::fromLocal8Bit(std::strerror(errno))});
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        // The lock belongs to the open file, not to the process, so a second attempt within this
        // same program ends here too.
        if (error == EWOULDBLOCK)
            return std::unexpected(Error{Failure::heldElsewhere, {}});
        return std::unexpected(Error{Failure::unavailable, QString::fromLocal8Bit(std::strerror(error))});
    }
    return PollingLock(fd);
}

} // namespace corvane
