#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane::test {

// Another program's hold of a lock file (flock, as every writer of the program's data files takes it),
// for as long as this lives: however long a writer waits, it never gets the lock. A descriptor of its own
// is as good as another process here, since flock tells open files apart, not processes.
class HeldFileLock {
public:
    explicit HeldFileLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        m_holds = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldFileLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;

    bool holds() const { return m_holds; }

private:
    int m_fd;
    bool m_holds = false;
};

} // namespace corvane::test
