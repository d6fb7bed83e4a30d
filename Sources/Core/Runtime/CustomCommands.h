#pragma once

#include "Process/EnvironmentMap.h"
#include "Runtime/RuntimeServiceInterfaces.h"
#include "Scripts/CustomCommandStore.h"
#include "Scripts/PendingCustomScriptExecutionModeRequest.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class InteractiveScriptRunner;
class RemoteProjectStore;
class SettingsStore;
struct RemoteProject;
struct ShellCommandResult;

// The runtime's side of the user's script commands: the command store, the list the last panel showed
// (which numbers and run buttons refer to), the ask-mode runs waiting for a target, and the runs. A run
// outside the window goes to the one shared script runner, one at a time; its reply carries the exit
// status and the tails of both output streams. Main thread only.
class CustomCommands : public QObject, public CancellableExecutor {
    Q_OBJECT
public:
    struct Hooks {
        // The projects panel of a page, shown where a project must be picked first.
        std::function<BridgeSurfaceMessage(qint64 page)> projectsPanel;
        // Sends a message to a conversation; the error text when it could not be sent.
        std::function<QCoro::Task<std::optional<QString>>(QString chatID, BridgeSurfaceMessage message,
                                                          std::optional<qint64> replyToMessageID)>
            deliver;
        // Another shell job of the runtime (such as /run) that a script must wait for; none when absent.
        std::function<bool()> otherShellJobRunning;
    };

    // `store` is used as given; otherwise the store over the standard file is built and loaded.
    CustomCommands(SettingsStore& defaults, RemoteProjectStore& projects, Hooks hooks,
                   CustomCommandStore* store = nullptr, QObject* parent = nullptr);
    ~CustomCommands() override;

    CustomCommandStore& store() const { return *m_store; }
    const QList<CustomScriptCommand>& latestCommandsSnapshot() const { return m_latestCommandsSnapshot; }

    BridgeSurfaceMessage scriptsListMessage(qint64 page);
    BridgeSurfaceMessage removePromptMessage();
    std::optional<QString> removeByID(const QUuid& id);
    std::optional<CustomScriptCommand> commandByQuery(const QString& query, const QUuid& projectID) const;
    std::optional<CustomScriptCommand> commandByName(const QString& name, const QUuid& projectID) const;
    std::optional<CustomScriptCommand> commandAtIndex(qint64 index);
    // Whether the shared script runner, or another shell job the runtime knows of, is busy.
    bool shellRunnerBusy() const;

    QString stageExecutionModeRequest(PendingCustomScriptExecutionModeRequest request);
    std::optional<PendingCustomScriptExecutionModeRequest> consumeExecutionModeRequest(const QString& key);

    // "Running <title> [arguments] ...", the mode and what it means.
    static QString startMessageText(const CustomScriptCommand& command,
                                    const std::optional<QString>& rawArguments);
    QCoro::Task<void> sendStartMessage(CustomScriptCommand command, std::optional<QString> rawArguments,
                                       QString chatID, std::optional<qint64> replyToMessageID);
    // Checks the project, the scope, the script and the arguments, then runs the script; the reply, or the
    // text of an argument error.
    QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>
    execute(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID);
    // Runs `execute` without the caller waiting and sends its reply (or "Custom command failed: ...").
    void startExecution(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID,
                        std::optional<qint64> replyToMessageID);
    // Sends through the runtime; the error text when the message could not be delivered.
    QCoro::Task<std::optional<QString>> deliver(QString chatID, BridgeSurfaceMessage message,
                                                std::optional<qint64> replyToMessageID);

    // Stops the script on the shared runner (/cancel); its run then replies with how it ended.
    QCoro::Task<void> cancelAll() override;

    // The reply to a finished run: the status line, then the output and error tails.
    static BridgeSurfaceMessage completionMessage(const ShellCommandResult& result);

private:
    QCoro::Task<BridgeSurfaceMessage> runOnSharedRunner(CustomScriptCommand command, RemoteProject project,
                                                        QString script, QStringList arguments,
                                                        EnvironmentMap environment);

    RemoteProjectStore& m_projects;
    Hooks m_hooks;
    std::unique_ptr<CustomCommandStore> m_ownedStore;
    CustomCommandStore* m_store;
    QList<CustomScriptCommand> m_latestCommandsSnapshot;
    // The list the last scripts panel numbered; its run buttons mean rows of it.
    std::optional<QList<CustomScriptCommand>> m_shownRunList;
    QHash<QString, PendingCustomScriptExecutionModeRequest> m_pendingExecutionModeRequests;
    InteractiveScriptRunner* m_runner;
};

} // namespace corvane
