#pragma once

#include <QString>
#include <expected>

namespace corvane {

// Telegram answers 409 to both of two processes that long-poll one bot, in turn, for ever. So only the
// holder of this lock polls a token: an advisory lock (flock) on a file in the private temporary folder
// named by a hash of the token, held while the object lives and freed by the system when the process
// ends however it ends.
class PollingLock {
public:
    PollingLock() = default;
    PollingLock(PollingLock&& other) noexcept;
    PollingLock& operator=(PollingLock&& other) noexcept;
    PollingLock(const PollingLock&) = delete;
    PollingLock& operator=(const PollingLock&) = delete;
    ~PollingLock();

    enum class Failure { heldElsewhere, unavailable };
    struct Error {
        Failure failure;
        QString reason; // for `unavailable`: why the lock file could not be used
        QString description() const;
    };

    // Never blocks. The token itself appears nowhere, not even in the file name.
    static std::expected<PollingLock, Error> tryAcquire(const QString& token);

    bool isHeld() const { return m_fd >= 0; }
    void release();

private:
    explicit PollingLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace corvane
