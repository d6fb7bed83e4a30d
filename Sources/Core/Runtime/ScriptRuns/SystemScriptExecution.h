#pragma once

#include "Process/EnvironmentMap.h"
#include "Process/ShellCommandRunner.h"
#include "Scripts/CustomScriptCommand.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>

namespace corvane {

class TUIRawCaptureSession;

// How a script of the "system" mode is started outside the bridge: as a transient unit of the user's
// service manager, or, where none answers, as a child in a session of its own that outlives the bridge.
enum class SystemJobRoad { serviceManager, detachedSession };

// Asks the user's service manager whether it runs; a few seconds at most.
QCoro::Task<SystemJobRoad> availableSystemJobRoad();

// Everything the custom command run has prepared for the job.
struct SystemExecutionRequest {
    CustomScriptCommand command;
    QString script; // resolved
    QStringList arguments;
    QString workingDirectory; // the project folder
    EnvironmentMap environment;
    std::shared_ptr<TUIRawCaptureSession> rawLog;
};

// Runs the program that submits the job, with exactly `environment` when one is given (else the bridge's
// own), and returns how it ended. The runtime passes its one shell runner, which refuses while another
// shell job holds it.
using SystemJobSubmitter = std::function<QCoro::Task<ShellCommandRunner::Outcome>(
    QString executable, QStringList arguments, std::optional<EnvironmentMap> environment,
    double timeoutSeconds, std::shared_ptr<TUIRawCaptureSession> rawLog)>;

struct SystemExecutionError {
    enum class Kind { temporaryFolderUnavailable, filesNotWritten, alreadyRunning, launchFailed };

    Kind kind = Kind::filesNotWritten;
    QString detail;

    QString description() const;
    bool operator==(const SystemExecutionError&) const = default;
};

inline constexpr double systemJobSubmissionTimeoutSeconds = 15;

// Writes the job's wrapper script and its two log files into the private temporary folder and submits
// the job. The wrapper exports every variable but the credentials (names ending in _KEY, _TOKEN or
// _SECRET, or holding PASSWORD): a detached job inherits those from its submission, a unit of the
// service manager goes without them and the reply names them. The reply names the log files; the job's
// outcome is only ever in them. Nothing is left behind when the job could not be submitted.
QCoro::Task<std::expected<BridgeSurfaceMessage, SystemExecutionError>>
scheduleSystemExecution(SystemExecutionRequest request, SystemJobSubmitter submit, SystemJobRoad road);

// "export NAME='value'" for every variable whose name the shell accepts, in name order.
QStringList shellExportLines(const EnvironmentMap& environment);

// The POSIX sh script the job runs: waits half a second, enters the project folder, exports the
// environment, runs the script with the wrapper's own arguments, logs the exit code and removes itself.
QString systemExecutionWrapperText(const QString& workingDirectory, const QString& script,
                                   const EnvironmentMap& environment);

} // namespace corvane
