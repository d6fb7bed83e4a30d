#pragma once

#include "Commands/CommandServiceBindings.h"
#include "Process/ShellCommandRunner.h"
#include "Process/TUIRawCaptureSession.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <optional>

namespace corvane {

// The bridge's one shell runner (/run, shell-based scripts) and whether work is running on it. Every
// run gets its own raw capture and a time limit of two minutes. The executing state counts the runs
// under way: a run refused because another holds the runner never started, so it leaves the count, and
// the state of the run still going, alone. Main thread only.
class ShellRuns : public QObject, public ShellService {
    Q_OBJECT
public:
    using Outcome = ShellCommandRunner::Outcome;
    static constexpr double timeoutSeconds = 120;

    // `recorder` receives every run's capture entries (the process-wide writer queue unless a test looks).
    explicit ShellRuns(TUIRawCaptureSession::Recorder recorder = TUIRawCaptureSession::writerQueueRecorder(),
                       QObject* parent = nullptr);
    ~ShellRuns() override;

    bool isBusy() const override { return m_runner.isBusy(); }
    bool isExecuting() const { return m_activeRuns > 0; }

    // Through "/bin/zsh -lc"; no working directory means the bridge's own.
    QCoro::Task<Outcome> runCommand(QString commandLine, std::optional<QString> workingDirectory) override;
    // The executable with its arguments, no shell in between.
    QCoro::Task<Outcome> runExecutable(QString executable, QStringList arguments,
                                       std::optional<QString> workingDirectory) override;

    // Hands a job to another program (a system-mode script) under the runner's one-at-a-time rule; not
    // counted as executing work. Without an environment the program gets the bridge's own.
    QCoro::Task<Outcome> submitJob(QString executable, QStringList arguments,
                                   std::optional<EnvironmentMap> environment, double timeoutSeconds,
                                   std::shared_ptr<TUIRawCaptureSession> rawLog);

signals:
    void executingChanged(bool executing);

private:
    QCoro::Task<Outcome> counted(QStringList command, std::optional<QString> workingDirectory);

    ShellCommandRunner m_runner;
    TUIRawCaptureSession::Recorder m_recorder;
    int m_activeRuns = 0;
};

} // namespace corvane
