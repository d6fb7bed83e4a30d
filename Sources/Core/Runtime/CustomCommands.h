#pragma once

#include "Scripts/CustomCommandStore.h"
#include "Scripts/PendingCustomScriptExecutionModeRequest.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class RemoteProjectStore;
class SettingsStore;

// The runtime's side of the user's script commands: the command store, the list the last panel showed
// (which numbers and run buttons refer to), the ask-mode runs waiting for a target, and the start of a
// run. Main thread only.
class CustomCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The projects panel of a page, shown where a project must be picked first.
        std::function<BridgeSurfaceMessage(qint64 page)> projectsPanel;
        // Sends a message to a conversation; the error text when it could not be sent.
        std::function<QCoro::Task<std::optional<QString>>(QString chatID, BridgeSurfaceMessage message,
                                                          std::optional<qint64> replyToMessageID)>
            deliver;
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
    // Whether a script of this runtime occupies the shell; no run is started here yet, so never.
    bool shellRunnerBusy() const { return false; }

    QString stageExecutionModeRequest(PendingCustomScriptExecutionModeRequest request);
    std::optional<PendingCustomScriptExecutionModeRequest> consumeExecutionModeRequest(const QString& key);

    // "Running <title> [arguments] ...", the mode and what it means.
    static QString startMessageText(const CustomScriptCommand& command,
                                    const std::optional<QString>& rawArguments);
    QCoro::Task<void> sendStartMessage(CustomScriptCommand command, std::optional<QString> rawArguments,
                                       QString chatID, std::optional<qint64> replyToMessageID);
    // Checks the project, the scope, the script and the arguments; the reply, or the text of an argument
    // error.
    QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>
    execute(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID);
    // Runs `execute` without the caller waiting and sends its reply (or "Custom command failed: ...").
    void startExecution(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID,
                        std::optional<qint64> replyToMessageID);
    // Sends through the runtime; the error text when the message could not be delivered.
    QCoro::Task<std::optional<QString>> deliver(QString chatID, BridgeSurfaceMessage message,
                                                std::optional<qint64> replyToMessageID);

private:
    RemoteProjectStore& m_projects;
    Hooks m_hooks;
    std::unique_ptr<CustomCommandStore> m_ownedStore;
    CustomCommandStore* m_store;
    QList<CustomScriptCommand> m_latestCommandsSnapshot;
    // The list the last scripts panel numbered; its run buttons mean rows of it.
    std::optional<QList<CustomScriptCommand>> m_shownRunList;
    QHash<QString, PendingCustomScriptExecutionModeRequest> m_pendingExecutionModeRequests;
};

} // namespace corvane
