#pragma once

#include "Platform/OneShot.h"
#include "Process/EnvironmentMap.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTimer;

namespace corvane {

// What to run, where, and for how long.
struct ChildCommand {
    QString executable;
    QStringList arguments;
    // Blank means the bridge's own working directory.
    QString workingDirectory;
    // The child's whole environment; nothing means the bridge's own.
    std::optional<EnvironmentMap> environment;
    // 0 or less (or not finite) means no time limit.
    double timeoutSeconds = 0;
    // When 0 or more, the child's standard input is this descriptor instead of /dev/null. The caller
    // keeps its own copy and closes it once start() has returned.
    int standardInputFd = -1;
    // When set, the child reads these bytes on its standard input, which then ends (in place of the two
    // above): what other users must not read on a command line, a prompt, goes here.
    std::optional<QByteArray> standardInputBytes{};
};

// One asynchronous child process from launch to exit: the steps every runner of the bridge repeats. The
// child leads a process group of its own and reads /dev/null unless given a descriptor; its launch is
// awaited, its time limit stops the whole group, a stop sends SIGTERM and SIGKILL after a grace period,
// and its exit is awaited. What a runner does with the output is its own affair: it gets the chunks as
// they arrive, and a last call when the child has exited.
//
// Held by shared pointer: the process's handlers hold the run weakly, so a run its owner has let go of
// (a runner destroyed mid-run) is never touched by a late signal. Used from one thread.
class ChildRun : public std::enable_shared_from_this<ChildRun> {
public:
    using ChunkHandler = std::function<void(QByteArray)>;

    static std::shared_ptr<ChildRun> create(ChildCommand command);
    ~ChildRun();
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Set before start(). The finish handler runs once the child has exited, before finished() resumes
    // anyone, so it can take the output still buffered.
    void onStandardOutput(ChunkHandler handler) { m_onStandardOutput = std::move(handler); }
    void onStandardError(ChunkHandler handler) { m_onStandardError = std::move(handler); }
    void onFinish(std::function<void()> handler) { m_onFinish = std::move(handler); }

    // Forks the child. Its pid is known from here on, so a stop reaches it even before the launch is
    // confirmed.
    void start();
    // True once the child runs, and its time limit is then armed; false when it could not be started
    // (launchError() says why).
    QCoro::Task<bool> launched();
    // Until the child has exited; its time limit is disarmed then.
    QCoro::Task<void> finished();
    // Stops the child's process group (SIGTERM now, SIGKILL after the grace period) and disarms the
    // time limit; the run still finishes once the child has gone.
    void stop();

    QProcess& process() { return *m_process; }
    qint64 pid() const { return m_pid; }
    bool hasFinished() const { return m_finished.isFulfilled(); }
    // stop() was called before the child had exited: whoever holds the run ended it (the user's cancel,
    // its owner going), not the child itself nor its time limit. Whatever the child then reports (a
    // death by the signal, 143 from a program that catches it), that is how it ended.
    bool wasStopped() const { return m_stopped; }
    // The time limit ran out before the child ended.
    bool timedOut() const { return m_timedOut; }
    QString launchError() const;

private:
    // Where the child's standard input comes from: the given bytes through a pipe, a descriptor, or
    // /dev/null. False with the reason when the pipe cannot be made.
    bool prepareStandardInput(QProcess& process);

    explicit ChildRun(ChildCommand command);
    void armTimeout();

    struct DeleteLater {
        void operator()(QObject* object) const;
    };

    ChildCommand m_command;
    // A process or timer may still be delivering a signal when the run lets go of it.
    std::unique_ptr<QProcess, DeleteLater> m_process;
    std::unique_ptr<QTimer, DeleteLater> m_timeoutTimer;
    qint64 m_pid = 0;
    bool m_timedOut = false;
    bool m_stopped = false;
    int m_inputWriteEnd = -1;
    QString m_inputError;
    ChunkHandler m_onStandardOutput;
    ChunkHandler m_onStandardError;
    std::function<void()> m_onFinish;
    OneShot<bool> m_launched;
    OneShot<bool> m_finished;
};

} // namespace corvane
