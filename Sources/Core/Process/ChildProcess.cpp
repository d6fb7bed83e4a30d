#include "Process/ChildProcess.h"

#include "Process/ChildLifeline.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane {

void prepareChildProcess(QProcess& process, ChildInput input) {
    if (input == ChildInput::nullDevice)
        process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(detachChildFromTerminal);
}

void startChildProcess(QProcess& process) {
    // The child lists its group with the watchdog itself, before its exec: the bridge may be killed before
    // it hears back from the fork, and would leave behind a group it never got to enrol.
    openChildLifeline();
    process.setChildProcessModifier([setUp = process.childProcessModifier()] {
        if (setUp)
            setUp();
        enrolThisProcessGroup();
    });
    process.start();
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
    enrolChildProcessGroup(pid);
    // Direct connections: a synchronous runner waits for its child on a thread without an event loop.
    QObject::connect(&process, &QProcess::stateChanged, [pid](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            releaseChildProcessGroup(pid);
    });
    QObject::connect(&process, &QObject::destroyed, [pid] { releaseChildProcessGroup(pid); });
}

void detachChildFromTerminal() {
    // A new session is also a new process group, led by the child; only a group leader cannot start
    // one, and a child just forked is none.
    if (::setsid() < 0)
        ::setpgid(0, 0);
    resetChildSignals();
}

namespace {

// The kernel's own form of a disposition. Only the handler is set, and SIG_DFL is zero, so the layout
// of the rest, which differs between architectures, does not matter; the size covers each of them.
struct KernelDisposition {
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    unsigned long mask[2] = {};
};
constexpr long kKernelSignalSetBytes = (NSIG - 1) / 8;

} // namespace

void resetChildSignals() {
    // A handled signal goes back to its default at exec anyway; an ignored one does not, and a shell
    // script could not even trap it again. The C library refuses to touch its own two signals, yet they
    // arrive ignored from whoever started this program on some machines and would pass on to every
    // child, so the kernel is asked directly. It refuses only SIGKILL and SIGSTOP, which cannot change.
    const KernelDisposition defaults;
    for (int signal = 1; signal < NSIG; ++signal)
        ::syscall(SYS_rt_sigaction, signal, &defaults, nullptr, kKernelSignalSetBytes);
    // Unblocked only now, so nothing pending reaches a handler of the parent's.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void applyChildSignalDefaults(posix_spawnattr_t& attributes) {
    // Every bit, not sigfillset: that leaves out the C library's own two signals, which its spawn then
    // hands to the child ignored.
    sigset_t every;
    std::memset(&every, 0xff, sizeof every);
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &every);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    short flags = 0;
    ::posix_spawnattr_getflags(&attributes, &flags);
    ::posix_spawnattr_setflags(&attributes, short(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

bool startDetachedChild(const QString& program, const QStringList& arguments,
                        const QString& workingDirectory) {
    const QString executable =
        program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        return false;
    // Everything the child needs is made here: between fork and exec it may only make system calls.
    const QByteArray path = QFile::encodeName(executable);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The child reports a failed start as its errno through a pipe that its exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const auto fail = [&report] {
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    };
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The middle process ends at once, so the child is nobody's to reap here and no zombie of it
        // waits for this program to end.
        const pid_t child = ::fork();
        if (child < 0)
            fail();
        if (child > 0)
            ::_exit(0);
        detachChildFromTerminal();
        const int input = ::open("/dev/null", O_RDONLY);
        if (input > STDIN_FILENO) {
            ::dup2(input, STDIN_FILENO);
            ::close(input);
        }
        if (directory.isEmpty() || ::chdir(directory.constData()) == 0)
            ::execv(path.constData(), argv.data());
        fail();
    }
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        return false;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t received = 0;
    while ((received = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return received == 0;
}

void applyChildEnvironment(QProcess& process, const std::optional<EnvironmentMap>& environment) {
    if (!environment)
        return;
    QProcessEnvironment childEnvironment;
    for (auto it = environment->cbegin(); it != environment->cend(); ++it)
        childEnvironment.insert(it.key(), it.value());
    process.setProcessEnvironment(childEnvironment);
}

void applyChildWorkingDirectory(QProcess& process, const QString& directory) {
    if (!directory.trimmed().isEmpty())
        process.setWorkingDirectory(directory);
}

void signalProcessGroup(qint64 pid, int signal) {
    if (pid <= 0)
        return;
    // The group may already be gone, or the child may not have led one yet; fall back to the child.
    if (::kill(-static_cast<pid_t>(pid), signal) != 0)
        ::kill(static_cast<pid_t>(pid), signal);
}

void stopProcessGroup(qint64 pid, std::chrono::milliseconds grace, bool leaderReaped) {
    if (pid <= 0)
        return;
    if (leaderReaped) {
        if (::kill(-static_cast<pid_t>(pid), SIGTERM) != 0)
            return;
    } else {
        signalProcessGroup(pid, SIGTERM);
    }
    QTimer::singleShot(grace, [pid] {
        // Only the group: by now the leader may have been reaped and its pid reused.
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    });
}

void stopProcessGroupAndWait(QProcess& process, std::chrono::milliseconds grace) {
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
    signalProcessGroup(pid, SIGTERM);
    const bool ended = process.waitForFinished(static_cast<int>(grace.count()));
    // Whatever of the group outlived the grace period (the leader or its stragglers) is killed.
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    if (!ended)
        process.waitForFinished(2000);
}

} // namespace corvane
