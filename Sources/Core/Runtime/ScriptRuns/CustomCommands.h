#pragma once

#include "Commands/CommandServiceBindings.h"
#include "Platform/CancellationFlag.h"
#include "Process/EnvironmentMap.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Runtime/ScriptRuns/ScriptProgressPublishing.h"
#include "Runtime/ScriptRuns/SystemScriptExecution.h"
#include "Scripts/CustomCommandStore.h"
#include "Scripts/PendingCustomScriptExecutionModeRequest.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppScriptRuns;
class InteractiveScriptRunner;
class RemoteProjectStore;
class ScriptInputBridge;
class TUIRawCaptureSession;
class SettingsStore;
struct RemoteProject;
struct ShellCommandResult;

// The log path of a detached build the script reports having started; none without one.
std::optional<QString> detachedBuildLogPath(const QString& text);
// Each word in single quotes, for a shell to read back as it was.
QString shellQuotedCommandLine(const QStringList& words);

// The runtime's side of the user's script commands: the command store, the list the last panel showed
// (which numbers and run buttons refer to), the ask-mode runs waiting for a target, and the runs. A run
// goes to the window's terminal tab, to the system service manager, to a runner of its own when the window
// runs it in the application, or else to the one shared script runner, one shell job at a time. Its reply
// carries the exit status, the tails of both output streams and the files the script asked to attach.
// Main thread only.
class CustomCommands : public QObject, public CancellableExecutor, public ScriptCommandService {
    Q_OBJECT
public:
    struct Hooks {
        // The projects panel of a page, shown where a project must be picked first.
        std::function<BridgeSurfaceMessage(qint64 page)> projectsPanel;
        // Sends a message to a Telegram chat; the error text when it could not be sent.
        std::function<QCoro::Task<std::optional<QString>>(QString chatID, BridgeSurfaceMessage message,
                                                          std::optional<qint64> replyToMessageID)>
            deliver;
        // Another shell job of the runtime (such as /run) that a script must wait for; none when absent.
        std::function<bool()> otherShellJobRunning;
        std::function<void(BridgeLogEntry::Kind kind, const QString& text)> appendLog;
        // Replies of runs the window started from a scripts panel.
        ScriptProgressPublishing publishing;
        // What the window's conversation waits for is dropped before a terminal tab takes the script.
        std::function<void()> resetAppSurfaceWaits;
        // Hands a job to the system service manager; "not available" when unset.
        std::function<QCoro::Task<std::expected<BridgeSurfaceMessage, SystemExecutionError>>(
            SystemExecutionRequest request)>
            scheduleSystemExecution;
    };

    // `store` is used as given; otherwise the store over the standard file is built and loaded.
    CustomCommands(SettingsStore& defaults, RemoteProjectStore& projects, Hooks hooks,
                   CustomCommandStore* store = nullptr, QObject* parent = nullptr);
    ~CustomCommands() override;

    CustomCommandStore& store() const { return *m_store; }
    const QList<CustomScriptCommand>& latestCommandsSnapshot() const { return m_latestCommandsSnapshot; }

    BridgeSurfaceMessage scriptsListMessage(qint64 page) override;
    BridgeSurfaceMessage removePromptMessage() override;
    QCoro::Task<ScriptRemoval> removeByID(QUuid id) override;
    std::optional<CustomScriptCommand> commandByQuery(const QString& query,
                                                      const QUuid& projectID) const override;
    std::optional<CustomScriptCommand> commandByName(const QString& name,
                                                     const QUuid& projectID) const override;
    qint64 countForProject(const QUuid& projectID) const override;
    std::optional<CustomScriptCommand> commandAtIndex(qint64 index) override;
    // Whether the shared script runner, or another shell job the runtime knows of, is busy.
    bool shellRunnerBusy() const override;
    // A script runs on the shared runner.
    bool isExecuting() const { return m_executing; }
    // The command ("/name") of the script on the shared runner, while one runs there.
    std::optional<QString> runningCommand() const { return m_runningCommand; }
    // The window's app scripts and the bridge of every run's questions; until set, scripts that ask are
    // answered `cancel` and the window's app runs go to the shared runner.
    void setScriptRuntime(AppScriptRuns* appRuns, ScriptInputBridge* inputs);

    QString stageExecutionModeRequest(PendingCustomScriptExecutionModeRequest request) override;
    std::optional<PendingCustomScriptExecutionModeRequest>
    consumeExecutionModeRequest(const QString& key) override;

    // "Running <title> [arguments] ...", the mode and what it means where it runs.
    static QString startMessageText(const CustomScriptCommand& command,
                                    const std::optional<QString>& rawArguments, bool atTerminal = false);
    QCoro::Task<void> sendStartMessage(CustomScriptCommand command, std::optional<QString> rawArguments,
                                       QString chatID, std::optional<qint64> replyToMessageID) override;
    // Checks the project, the scope, the script and the arguments, then runs the script; the reply, or the
    // text of an argument error.
    QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>
    execute(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID) override;
    // Runs `execute` without the caller waiting and sends its reply (or "Custom command failed: ...").
    void startExecution(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID,
                        std::optional<qint64> replyToMessageID) override;
    // Sends through the runtime; the error text when the message could not be delivered.
    QCoro::Task<std::optional<QString>> deliver(QString chatID, BridgeSurfaceMessage message,
                                                std::optional<qint64> replyToMessageID);

    // Stops the script on the shared runner (/cancel); its run then replies with how it ended.
    QCoro::Task<void> cancelAll() override;

    // How a run that a cancel stopped ends, in place of its exit status.
    static inline const QString stoppedText = QStringLiteral("Stopped.");
    // The reply to a finished run: the status line, the attached files, the notes of directives that were
    // not honoured, then the output and error tails without the attachment lines.
    static BridgeSurfaceMessage completionMessage(const ShellCommandResult& result,
                                                  const QString& projectPath = {});

signals:
    void executingChanged(bool executing);
    void terminalLaunchRequested(const corvane::CustomScriptTerminalLaunchRequest& request);

private:
    QCoro::Task<BridgeSurfaceMessage> runOnRunner(InteractiveScriptRunner* runner,
                                                  std::optional<QUuid> executionID, QString chatID,
                                                  CustomScriptCommand command, RemoteProject project,
                                                  QString script, QStringList arguments,
                                                  EnvironmentMap environment);
    BridgeSurfaceMessage launchInTerminal(const CustomScriptCommand& command, const RemoteProject& project,
                                          const QString& script, const QStringList& arguments);
    void finishScriptRun(const std::optional<QUuid>& executionID);
    void setExecuting(bool executing);
    static QCoro::Task<void> runDetached(QPointer<CustomCommands> self, CustomScriptCommand command,
                                         std::optional<QString> rawArguments, QString chatID,
                                         std::optional<qint64> replyToMessageID);

    RemoteProjectStore& m_projects;
    Hooks m_hooks;
    std::unique_ptr<CustomCommandStore> m_ownedStore;
    CustomCommandStore* m_store;
    QList<CustomScriptCommand> m_latestCommandsSnapshot;
    // The list the last scripts panel numbered; its run buttons mean rows of it.
    std::optional<QList<CustomScriptCommand>> m_shownRunList;
    QHash<QString, PendingCustomScriptExecutionModeRequest> m_pendingExecutionModeRequests;
    InteractiveScriptRunner* m_runner;
    // Raised when the run on `m_runner` is stopped.
    CancellationFlag m_runStopped;
    std::optional<QString> m_runningCommand;
    bool m_executing = false;
    QPointer<AppScriptRuns> m_appRuns;
    QPointer<ScriptInputBridge> m_inputs;
};

} // namespace corvane
