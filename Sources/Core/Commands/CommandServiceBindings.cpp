/*
 * Turns three service interfaces into groups of std::function members. Each member captures
 * `alive` and a raw pointer to the service, and touches the pointer only after testing `alive`.
 * Nothing here owns the service, so the object behind `alive` must not outlive it. The fallbacks
 * have the same types as the real answers, so a caller needs no separate test for a runtime that
 * is gone.
 */
#include "Commands/CommandServiceBindings.h"

namespace corvane {

namespace {

// Wraps a value at hand in a task, so that a fallback has the same type as the service's own
// asynchronous answer.
template <typename T> QCoro::Task<T> ready(T value) {
    co_return value;
}

using Alive = QPointer<const QObject>;

// As a free function it keeps its arguments in its own coroutine frame. The captures of a
// coroutine lambda would stay in the std::function and be lost if that were destroyed during a
// suspension.
QCoro::Task<void> sendStartMessage(Alive alive, ScriptCommandService* service, CustomScriptCommand command,
                                   std::optional<QString> rawArguments, QString chatID,
                                   std::optional<qint64> replyTo) {
    if (!alive)
        co_return;
    co_await service->sendStartMessage(std::move(command), std::move(rawArguments), std::move(chatID),
                                       replyTo);
}

QCoro::Task<std::expected<BridgeSurfaceMessage, QString>> execute(Alive alive, ScriptCommandService* service,
                                                                  CustomScriptCommand command,
                                                                  std::optional<QString> rawArguments,
                                                                  QString chatID) {
    // The fallback is an empty message, which counts as success: the caller sees no error text.
    if (!alive)
        co_return BridgeSurfaceMessage();
    co_return co_await service->execute(std::move(command), std::move(rawArguments), std::move(chatID));
}

} // namespace

// These are defined out of line so that the interfaces' destructors have one home in this source
// file.
ShellService::~ShellService() = default;
AgentProgramService::~AgentProgramService() = default;
ScriptCommandService::~ScriptCommandService() = default;

CommandServices::Shell bindShellService(Alive alive, ShellService& service) {
    using Outcome = CommandServices::Shell::Outcome;
    ShellService* shell = &service;
    // Both run operations share this fallback. It is an error and not an empty result, so a caller
    // cannot take a job that never started for one that ended without output.
    const auto gone = [] {
        return ready(Outcome(
            std::unexpected(ShellCommandRunnerError::launchFailed(QStringLiteral("bridge unavailable")))));
    };
    CommandServices::Shell group;
    // The `&&` keeps isBusy() from being called on a service that is gone. The runner then counts
    // as free, and a run tried next gets the launch failure above.
    group.runnerBusy = [alive, shell] { return ready(alive && shell->isBusy()); };
    group.runCommand = [alive, shell, gone](QString commandLine, std::optional<QString> workingDirectory) {
        if (!alive)
            return gone();
        // The lambda is no coroutine and hands on the service's own task, so the one test before
        // the call is enough.
        return shell->runCommand(std::move(commandLine), std::move(workingDirectory));
    };
    group.runExecutable = [alive, shell, gone](QString executable, QStringList arguments,
                                               std::optional<QString> workingDirectory) {
        if (!alive)
            return gone();
        return shell->runExecutable(std::move(executable), std::move(arguments), std::move(workingDirectory));
    };
    return group;
}

CommandServices::Agents bindAgentProgramService(Alive alive, AgentProgramService& service) {
    AgentProgramService* programs = &service;
    // `probeCustomProvider` stays an empty std::function, which throws std::bad_function_call when
    // called; the caller must set it before a feature uses it.
    CommandServices::Agents group;
    group.programFound = [alive, programs](AgentProvider agent) {
        // Just the chosen branch of `?:` is evaluated, so the pointer is not followed once `alive`
        // is null.
        return alive ? programs->programFound(agent) : ready(false);
    };
    group.programPath = [alive, programs](AgentProvider agent) {
        return alive ? programs->programPath(agent) : ready(std::optional<QString>());
    };
    group.claudeCapabilities = [alive, programs] {
        // Default capabilities hold no choices, so the Claude pickers then answer that the option
        // is not supported.
        return alive ? programs->claudeCapabilities() : ready(ClaudeCapabilities());
    };
    group.claudeVersion = [alive, programs] { return alive ? programs->claudeVersion() : ready(QString()); };
    return group;
}

CommandServices::Scripts bindScriptCommandService(Alive alive, ScriptCommandService& service) {
    ScriptCommandService* scripts = &service;
    CommandServices::Scripts group;
    group.listMessage = [alive, scripts](qint64 page) {
        return alive ? scripts->scriptsListMessage(page) : BridgeSurfaceMessage();
    };
    group.removePromptMessage = [alive, scripts] {
        return alive ? scripts->removePromptMessage() : BridgeSurfaceMessage();
    };
    group.removeByID = [alive, scripts](const QUuid& id) {
        // Gives an empty `ScriptRemoval`, the same answer as for a command the selected project
        // cannot see.
        if (!alive)
            return []() -> QCoro::Task<ScriptRemoval> { co_return ScriptRemoval(); }();
        // The service takes the id by value, so its task does not depend on the caller's
        // reference.
        return scripts->removeByID(id);
    };
    group.commandByQuery = [alive, scripts](const QString& query, const QUuid& projectID) {
        return alive ? scripts->commandByQuery(query, projectID) : std::nullopt;
    };
    group.commandByName = [alive, scripts](const QString& name, const QUuid& projectID) {
        return alive ? scripts->commandByName(name, projectID) : std::nullopt;
    };
    group.commandAtIndex = [alive, scripts](qint64 index) {
        return alive ? scripts->commandAtIndex(index) : std::nullopt;
    };
    group.countForProject = [alive, scripts](const QUuid& projectID) -> qint64 {
        return alive ? scripts->countForProject(projectID) : 0;
    };
    // This one answers at once with a plain bool, whereas the shell group's `runnerBusy` returns a
    // task.
    group.shellRunnerBusy = [alive, scripts] { return alive && scripts->shellRunnerBusy(); };
    group.stageExecutionModeRequest = [alive,
                                       scripts](const PendingCustomScriptExecutionModeRequest& request) {
        // Once the runtime is gone nothing is staged and the key is empty.
        return alive ? scripts->stageExecutionModeRequest(request) : QString();
    };
    group.consumeExecutionModeRequest = [alive, scripts](const QString& key) {
        return alive ? scripts->consumeExecutionModeRequest(key) : std::nullopt;
    };
    group.sendStartMessage = [alive, scripts](CustomScriptCommand command,
                                              std::optional<QString> rawArguments, QString chatID,
                                              std::optional<qint64> replyTo) {
        // Calls the free coroutine above, which tests `alive` itself; the same holds for `execute`
        // below.
        return sendStartMessage(alive, scripts, std::move(command), std::move(rawArguments),
                                std::move(chatID), replyTo);
    };
    group.execute = [alive, scripts](CustomScriptCommand command, std::optional<QString> rawArguments,
                                     QString chatID) {
        return execute(alive, scripts, std::move(command), std::move(rawArguments), std::move(chatID));
    };
    group.startExecution = [alive, scripts](CustomScriptCommand command, std::optional<QString> rawArguments,
                                            QString chatID, std::optional<qint64> replyTo) {
        // There is no result to carry a failure: when the runtime is gone the run is dropped and
        // the caller is not told.
        if (alive)
            scripts->startExecution(std::move(command), std::move(rawArguments), std::move(chatID), replyTo);
    };
    return group;
}

} // namespace corvane
