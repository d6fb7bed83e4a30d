#include "Process/ChildProcess.h"

#include "Process/ChildLifeline.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace corvane {

void prepareChildProcess(QProcess& process, ChildInput input) {
    if (input == ChildInput::nullDevice)
        process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier(detachChildFromTerminal);
}

void startChildProcess(QProcess& process) {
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
    // Signals the bridge ignores for its own sake are not the child's choice: an ignored signal stays
    // ignored across exec, and a shell script could not even trap it again.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGXFSZ})
        ::sigaction(signal, &defaults, nullptr);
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

void stopProcessGroup(qint64 pid, std::chrono::milliseconds grace) {
    if (pid <= 0)
        return;
    signalProcessGroup(pid, SIGTERM);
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
