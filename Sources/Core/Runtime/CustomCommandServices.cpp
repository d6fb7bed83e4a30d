/*
 * Turns the script requests of a command dispatch into calls on the runtime's CustomCommands
 * object, which holds the state behind them; the lambdas add none of their own. That object is
 * looked up through the runtime on every call, so no reference to it is kept between calls.
 * Requests that answer at once are forwarded straight from their lambda, while the two awaited
 * ones go through the free coroutines in the unnamed namespace.
 */
#include "Runtime/CustomCommandServices.h"

#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/CustomCommands.h"

namespace corvane {

namespace {

using Runtime = QPointer<BridgeRuntimeModel>;

// The arguments are taken by value so that they live in the coroutine frame: the caller's own
// objects may be gone while the delivery is suspended.
QCoro::Task<void> sendStartMessage(Runtime runtime, CustomScriptCommand command,
                                   std::optional<QString> rawArguments, QString chatID,
                                   std::optional<qint64> replyTo) {
    if (!runtime)
        co_return;
    co_await runtime->customCommands().sendStartMessage(std::move(command), std::move(rawArguments),
                                                        std::move(chatID), replyTo);
}

QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>
execute(Runtime runtime, CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID) {
    // The fallback is a value and not an error, so the caller gets an empty reply instead of a
    // failure text.
    if (!runtime)
        co_return BridgeSurfaceMessage();
    co_return co_await runtime->customCommands().execute(std::move(command), std::move(rawArguments),
                                                         std::move(chatID));
}

} // namespace

void wireScriptServices(CommandServices::Scripts& scripts, const QPointer<BridgeRuntimeModel>& runtime) {
    const Runtime weak = runtime;
    scripts.listMessage = [weak](qint64 page) {
        return weak ? weak->customCommands().scriptsListMessage(page) : BridgeSurfaceMessage();
    };
    scripts.removePromptMessage = [weak] {
        return weak ? weak->customCommands().removePromptMessage() : BridgeSurfaceMessage();
    };
    // An empty optional has two meanings for the caller: the runtime is gone, or no visible
    // command has this id.
    scripts.removeByID = [weak](const QUuid& id) {
        return weak ? weak->customCommands().removeByID(id) : std::nullopt;
    };
    scripts.commandByQuery = [weak](const QString& query, const QUuid& projectID) {
        return weak ? weak->customCommands().commandByQuery(query, projectID) : std::nullopt;
    };
    scripts.commandByName = [weak](const QString& name, const QUuid& projectID) {
        return weak ? weak->customCommands().commandByName(name, projectID) : std::nullopt;
    };
    scripts.commandAtIndex = [weak](qint64 index) {
        return weak ? weak->customCommands().commandAtIndex(index) : std::nullopt;
    };
    scripts.countForProject = [weak](const QUuid& projectID) -> qint64 {
        return weak ? weak->customCommands().store().commandsForProject(projectID).size() : 0;
    };
    scripts.shellRunnerBusy = [weak] { return weak && weak->customCommands().shellRunnerBusy(); };
    scripts.stageExecutionModeRequest = [weak](const PendingCustomScriptExecutionModeRequest& request) {
        return weak ? weak->customCommands().stageExecutionModeRequest(request) : QString();
    };
    scripts.consumeExecutionModeRequest = [weak](const QString& key) {
        return weak ? weak->customCommands().consumeExecutionModeRequest(key) : std::nullopt;
    };
    // This lambda calls a coroutine and is not one itself. Captures live in the lambda object, not
    // in a coroutine frame, so a suspended lambda coroutine would lose `weak` if the lambda were
    // destroyed.
    scripts.sendStartMessage = [weak](CustomScriptCommand command, std::optional<QString> rawArguments,
                                      QString chatID, std::optional<qint64> replyTo) {
        return sendStartMessage(weak, std::move(command), std::move(rawArguments), std::move(chatID),
                                replyTo);
    };
    scripts.execute = [weak](CustomScriptCommand command, std::optional<QString> rawArguments,
                             QString chatID) {
        return execute(weak, std::move(command), std::move(rawArguments), std::move(chatID));
    };
    // Nothing is returned here, so with the runtime gone the request is dropped and the chat hears
    // nothing.
    scripts.startExecution = [weak](CustomScriptCommand command, std::optional<QString> rawArguments,
                                    QString chatID, std::optional<qint64> replyTo) {
        if (weak)
            weak->customCommands().startExecution(std::move(command), std::move(rawArguments),
                                                  std::move(chatID), replyTo);
    };
}

} // namespace corvane
