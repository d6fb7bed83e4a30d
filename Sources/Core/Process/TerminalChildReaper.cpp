/*
 * Collects a terminal shell's exit status without blocking, after hanging the shell up if asked.
 * Each call creates a watcher that owns itself: it waits on a process descriptor or polls, reaps
 * the child, and deletes itself in finishIfDone. That takes both a reaped child and no pending
 * kill, so a shell that exits early does not cancel the SIGKILL owed to its groups. Waiting,
 * killing and deletion all need a running event loop.
 */
#include "Process/TerminalChildReaper.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

class TerminalChildWatcher : public QObject {
public:
    explicit TerminalChildWatcher(pid_t pid) : QObject(QCoreApplication::instance()), m_pid(pid) {
#ifdef SYS_pidfd_open
        // Returns -1 where the kernel lacks the call or refuses it, which selects the polling
        // branch below.
        m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
        if (m_pidFd >= 0) {
            auto* notifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
                // The descriptor stays readable after the exit, so an enabled notifier would keep
                // firing while a kill is pending.
                if (tryReap())
                    notifier->setEnabled(false);
            });
        } else {
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, &TerminalChildWatcher::tryReap);
            poll->start(kPollInterval);
        }
    }

    ~TerminalChildWatcher() override {
        if (m_pidFd >= 0)
            ::close(m_pidFd);
    }

    void killAfter(std::chrono::milliseconds grace, pid_t foregroundGroup) {
        m_killPending = true;
        QTimer::singleShot(grace, this, [this, foregroundGroup] {
            m_killPending = false;
            // The groups may outlive the shell (a job that ignored the hang-up): they are killed even
            // when the shell itself has gone. A group id stays taken while any member lives.
            ::kill(-m_pid, SIGKILL);
            if (!m_reaped)
                ::kill(m_pid, SIGKILL);
            // Checked again because the group may have ended during the grace period and its id
            // been reused.
            if (belongsToSession(foregroundGroup))
                ::kill(-foregroundGroup, SIGKILL);
            finishIfDone();
        });
    }

    // A job group the shell started: its leader still lives in the shell's session.
    bool belongsToSession(pid_t group) const {
        return group > 0 && group != m_pid && ::getpgid(group) == group && ::getsid(group) == m_pid;
    }

    bool tryReap() {
        if (!m_reaped) {
            pid_t result;
            do {
                // Zero means the child is still running, so only a nonzero result counts as done.
                result = ::waitpid(m_pid, nullptr, WNOHANG);
            } while (result < 0 && errno == EINTR);
            // Reaped just now, or not ours to wait for (already collected): either way done.
            m_reaped = result != 0;
        }
        finishIfDone();
        return m_reaped;
    }

private:
    pid_t m_pid;
    int m_pidFd = -1;
    bool m_reaped = false;
    bool m_killPending = false;
    bool m_finished = false;

    void finishIfDone() {
        if (m_reaped && !m_killPending && !m_finished) {
            m_finished = true;
            deleteLater();
        }
    }
};

} // namespace

void reapTerminalChild(qint64 pid) {
    if (pid <= 0)
        return;
    auto* watcher = new TerminalChildWatcher(static_cast<pid_t>(pid));
    watcher->tryReap();
}

void hangUpTerminalChild(qint64 pid, qint64 foregroundGroup, std::chrono::milliseconds grace) {
    if (pid <= 0)
        return;
    auto* watcher = new TerminalChildWatcher(static_cast<pid_t>(pid));
    const auto group = static_cast<pid_t>(foregroundGroup);
    // Asked before any signal goes out: the hang-up may end the group's leader, and getpgid and
    // getsid would then fail.
    const bool signalForeground = watcher->belongsToSession(group);
    if (::kill(-static_cast<pid_t>(pid), SIGHUP) != 0)
        ::kill(static_cast<pid_t>(pid), SIGHUP);
    if (signalForeground)
        ::kill(-group, SIGHUP);
    // Must precede tryReap, which would otherwise schedule the watcher's deletion if the shell has
    // already exited.
    watcher->killAfter(grace, signalForeground ? group : 0);
    watcher->tryReap();
}

} // namespace corvane
