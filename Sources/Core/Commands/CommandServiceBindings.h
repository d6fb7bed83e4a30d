#pragma once

#include "Commands/CommandServices.h"

#include <QPointer>

namespace corvane {

// A group of CommandServices that one collaborator of the runtime answers alone is that collaborator's
// small interface: the collaborator implements it, and `bind...` makes the group a feature is given.
// Every operation of a bound group checks `alive` first (and again after each suspension the binding
// itself has): once it is gone the operation answers the group's fixed fallback and does nothing. A
// collaborator can so be built and tested on its own, and the runtime's wiring names no operation.

// The one shell job at a time (/run, shell-based scripts).
class ShellService {
public:
    virtual ~ShellService();
    virtual bool isBusy() const = 0;
    virtual QCoro::Task<CommandServices::Shell::Outcome>
    runCommand(QString commandLine, std::optional<QString> workingDirectory) = 0;
    virtual QCoro::Task<CommandServices::Shell::Outcome>
    runExecutable(QString executable, QStringList arguments, std::optional<QString> workingDirectory) = 0;
};
CommandServices::Shell bindShellService(QPointer<const QObject> alive, ShellService& service);

// The agents' programs and the Claude CLI's abilities; the custom provider probe is not among them.
class AgentProgramService {
public:
    virtual ~AgentProgramService();
    virtual QCoro::Task<bool> programFound(AgentProvider agent) const = 0;
    virtual QCoro::Task<std::optional<QString>> programPath(AgentProvider agent) const = 0;
    virtual QCoro::Task<ClaudeCapabilities> claudeCapabilities() = 0;
    virtual QCoro::Task<QString> claudeVersion() = 0;
};
// Binds the four program operations; `probeCustomProvider` is left for the caller.
CommandServices::Agents bindAgentProgramService(QPointer<const QObject> alive, AgentProgramService& service);

// Project scripts and custom commands: the store's lookups, the panels and the runs.
class ScriptCommandService {
public:
    virtual ~ScriptCommandService();
    virtual BridgeSurfaceMessage scriptsListMessage(qint64 page) = 0;
    virtual BridgeSurfaceMessage removePromptMessage() = 0;
    virtual QCoro::Task<ScriptRemoval> removeByID(QUuid id) = 0;
    virtual std::optional<CustomScriptCommand> commandByQuery(const QString& query,
                                                              const QUuid& projectID) const = 0;
    virtual std::optional<CustomScriptCommand> commandByName(const QString& name,
                                                             const QUuid& projectID) const = 0;
    virtual std::optional<CustomScriptCommand> commandAtIndex(qint64 index) = 0;
    virtual qint64 countForProject(const QUuid& projectID) const = 0;
    virtual bool shellRunnerBusy() const = 0;
    virtual QString stageExecutionModeRequest(PendingCustomScriptExecutionModeRequest request) = 0;
    virtual std::optional<PendingCustomScriptExecutionModeRequest>
    consumeExecutionModeRequest(const QString& key) = 0;
    virtual QCoro::Task<void> sendStartMessage(CustomScriptCommand command,
                                               std::optional<QString> rawArguments, QString chatID,
                                               std::optional<qint64> replyToMessageID) = 0;
    virtual QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>
    execute(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID) = 0;
    virtual void startExecution(CustomScriptCommand command, std::optional<QString> rawArguments,
                                QString chatID, std::optional<qint64> replyToMessageID) = 0;
};
CommandServices::Scripts bindScriptCommandService(QPointer<const QObject> alive,
                                                  ScriptCommandService& service);

} // namespace corvane
