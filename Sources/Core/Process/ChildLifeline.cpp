#include "Process/ChildLifeline.h"

#include "Process/ChildProcess.h"
#include "Process/ProcessTable.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace corvane {

namespace {

// The watchdog is the system shell: it outlives the bridge by the grace period alone, and costs a
// few hundred kilobytes while it waits. It reads "+ <group>" and "- <group>" lines until the pipe
// closes, then stops what its list still holds. A group may be enrolled twice, by the child itself and by
// the bridge; it is listed once, so that its one release takes it off.
constexpr char watchdogScript[] = R"(g=' '
while read -r op p; do
  case $op in
    +) case $g in *" $p "*) ;; *) g="$g$p " ;; esac ;;
    -) case $g in *" $p "*) g="${g%% $p *} ${g#* $p }" ;; esac ;;
  esac
done
[ "$g" = ' ' ] && exit 0
for p in $g; do kill -TERM -"$p" 2>/dev/null; done
sleep 2
for p in $g; do kill -KILL -"$p" 2>/dev/null; done
exit 0
)";

// The bridge's end of the pipe once more, for a forked child: it can neither take the lock nor build the
// lifeline. Set once, before the first fork that reads it.
std::atomic<int> childsEnd{-1};

struct Lifeline {
    QMutex lock;
    bool started = false;
    // The bridge's end; close-on-exec, so no child holds it past its exec. A socket rather than a pipe:
    // a write after the watchdog died (killed by hand) must fail, not raise SIGPIPE in the bridge.
    int pipe = -1;
    pid_t watchdog = -1;
    QList<qint64> groups;

    // Called with the lock held.
    void start() {
        if (started)
            return;
        started = true;
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Nothing else the bridge holds open (a lock file, a socket) may live on in the watchdog.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A session of its own: the signals meant for the bridge's terminal group pass it by.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        applyChildSignalDefaults(attributes);
        char shell[] = "/bin/sh";
        char flag[] = "-c";
        char script[sizeof watchdogScript];
        std::copy(std::begin(watchdogScript), std::end(watchdogScript), script);
        char name[] = "corvane-lifeline";
        char* const arguments[] = {shell, flag, script, name, nullptr};
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, shell, &actions, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        if (spawned != 0) {
            ::close(ends[1]);
            return;
        }
        watchdog = pid;
        pipe = ends[1];
        childsEnd.store(pipe);
    }

    // Called with the lock held, so the bridge's lines never interleave; the watchdog reads them one at a
    // time. A child's own line (enrolThisProcessGroup) is a single short send, which a stream socket
    // queues whole, between two of them.
    void tell(char operation, qint64 group) {
        if (pipe < 0)
            return;
        const QByteArray line = QByteArray(1, operation) + ' ' + QByteArray::number(group) + '\n';
        while (::send(pipe, line.constData(), size_t(line.size()), MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }
};

Lifeline& lifeline() {
    // Never destroyed: children may be stopped while the program's statics are going.
    static Lifeline* const instance = new Lifeline;
    return *instance;
}

} // namespace

void openChildLifeline() {
    Lifeline& line = lifeline();
    QMutexLocker locker(&line.lock);
    line.start();
}

void enrolThisProcessGroup() {
    const int pipe = childsEnd.load();
    if (pipe < 0)
        return;
    // "+ <pid>\n" by hand: between fork and exec nothing may allocate.
    char line[32];
    char digits[24];
    int count = 0;
    for (unsigned long pid = static_cast<unsigned long>(::getpid()); count == 0 || pid > 0; pid /= 10)
        digits[count++] = char('0' + pid % 10);
    int length = 0;
    line[length++] = '+';
    line[length++] = ' ';
    while (count > 0)
        line[length++] = digits[--count];
    line[length++] = '\n';
    while (::send(pipe, line, size_t(length), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void enrolChildProcessGroup(qint64 pid) {
    if (pid <= 0)
        return;
    Lifeline& line = lifeline();
    QMutexLocker locker(&line.lock);
    line.start();
    if (line.groups.contains(pid))
        return;
    line.groups.append(pid);
    line.tell('+', pid);
}

void releaseChildProcessGroup(qint64 pid) {
    Lifeline& line = lifeline();
    QMutexLocker locker(&line.lock);
    if (line.groups.removeOne(pid))
        line.tell('-', pid);
}

QList<qint64> enrolledChildProcessGroups() {
    Lifeline& line = lifeline();
    QMutexLocker locker(&line.lock);
    return line.groups;
}

bool childLifelineWatchdogRunning() {
    Lifeline& line = lifeline();
    QMutexLocker locker(&line.lock);
    return line.watchdog > 0 && ::kill(line.watchdog, 0) == 0;
}

bool processGroupHasLivingMembers(qint64 group) {
    if (group <= 0 || (::kill(-static_cast<pid_t>(group), 0) != 0 && errno == ESRCH))
        return false;
    // The group still answers; it may hold zombies alone, which have ended whoever is yet to reap them.
    const QList<ProcessStatus> table = processTable();
    return std::any_of(table.cbegin(), table.cend(), [group](const ProcessStatus& process) {
        return process.group == group && process.living();
    });
}

void stopEnrolledChildProcessGroups(std::chrono::milliseconds grace) {
    const QList<qint64> groups = enrolledChildProcessGroups();
    for (const qint64 group : groups)
        ::kill(-static_cast<pid_t>(group), SIGTERM);
    QElapsedTimer clock;
    clock.start();
    const auto anyLiving = [&groups] {
        return std::any_of(groups.begin(), groups.end(), processGroupHasLivingMembers);
    };
    while (anyLiving() && clock.elapsed() < grace.count())
        QThread::msleep(20);
    bool killed = false;
    for (const qint64 group : groups)
        if (processGroupHasLivingMembers(group))
            killed = ::kill(-static_cast<pid_t>(group), SIGKILL) == 0 || killed;
    // A killed process still takes a moment to go; the caller is about to end and must not outrun it.
    clock.restart();
    while (killed && anyLiving() && clock.elapsed() < 1000)
        QThread::msleep(10);
}

} // namespace corvane
