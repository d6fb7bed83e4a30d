#pragma once

#include "Support/Waits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <csignal>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

// A program in a pseudo-terminal, driven as a person would drive it.
class PseudoTerminal {
public:
    explicit PseudoTerminal(const QString& programPath) {
        const QByteArray program = programPath.toLocal8Bit();
        m_child = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_child == 0) {
            ::execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PseudoTerminal() {
        if (m_child > 0 && !m_exited) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    bool started() const { return m_child > 0; }
    pid_t pid() const { return m_child; }

    void type(const QByteArray& keys) {
        [[maybe_unused]] const auto n = ::write(m_master, keys.data(), keys.size());
    }

    // Reads the screen until it has `count` copies of `text` or the deadline passes.
    bool waitForScreen(const QByteArray& text, int count = 1, int milliseconds = otherProcessWait) {
        QElapsedTimer timer;
        timer.start();
        while (m_screen.count(text) < count) {
            if (timer.elapsed() > milliseconds)
                return false;
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                return m_screen.count(text) >= count; // the program ended
            m_screen.append(chunk, n);
        }
        return true;
    }
    const QByteArray& screen() const { return m_screen; }

    // The exit status, or -1 when the program did not end in time or ended by a signal.
    int waitForExit(int milliseconds = otherProcessWait) {
        const auto status = waitForEnd(milliseconds);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    // The wait status, or nothing when the program did not end in time.
    std::optional<int> waitForEnd(int milliseconds = otherProcessWait) {
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        while (timer.elapsed() < milliseconds) {
            if (::waitpid(m_child, &status, WNOHANG) == m_child) {
                m_exited = true;
                return status;
            }
            waitForScreen("\x01never", 1, 50);
        }
        return std::nullopt;
    }

private:
    int m_master = -1;
    pid_t m_child = -1;
    bool m_exited = false;
    QByteArray m_screen;
};

} // namespace corvane::test
