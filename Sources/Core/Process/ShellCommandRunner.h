#pragma once

#include "Process/EnvironmentMap.h"
#include "Process/ShellCommandResult.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

namespace corvane {

class TUIRawCaptureSession;
struct ChildCommand;

// Runs one non-interactive child at a time and collects its exit status, both output streams and
// whether its time limit ran out. A second command while one runs is refused, not queued. Used from
// the main thread.
class ShellCommandRunner : public QObject {
    Q_OBJECT
public:
    using Outcome = std::expected<ShellCommandResult, ShellCommandRunnerError>;

    explicit ShellCommandRunner(QObject* parent = nullptr);
    ~ShellCommandRunner() override;

    // True while a child runs (from a successful launch until its run completes or `cancel`).
    bool isBusy() const { return m_running != nullptr; }

    // Runs `commandLine` through "/bin/zsh -lc". A blank working directory means the bridge's own; no
    // environment means the bridge's own; a time-out of 0 or less means none.
    QCoro::Task<Outcome> run(QString commandLine, QString workingDirectory = {},
                             std::optional<EnvironmentMap> environment = std::nullopt,
                             double timeoutSeconds = 0,
                             std::shared_ptr<TUIRawCaptureSession> rawLog = nullptr);
    // Runs an executable directly.
    QCoro::Task<Outcome> runExecutable(QString executable, QStringList arguments,
                                       QString workingDirectory = {},
                                       std::optional<EnvironmentMap> environment = std::nullopt,
                                       double timeoutSeconds = 0,
                                       std::shared_ptr<TUIRawCaptureSession> rawLog = nullptr);

    // Stops the running child's process group (SIGTERM, then SIGKILL after a grace period) and frees the
    // runner at once; the cancelled run still completes with the child's exit status.
    void cancel();

private:
    struct Run;

    QCoro::Task<Outcome> runChild(ChildCommand command, std::shared_ptr<TUIRawCaptureSession> rawLog);

    std::shared_ptr<Run> m_running;
};

} // namespace corvane
