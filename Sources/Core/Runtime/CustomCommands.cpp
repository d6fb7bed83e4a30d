/*
 * Lists, looks up, removes and runs the user's scripts, and builds the chat replies for each of
 * these. Panels and removals refresh a snapshot of commands that later queries are resolved
 * against, and a separate list guards the run buttons. A run passes through `execute`, which turns
 * away what cannot run, then the shared runner, and ends as a completion message. `startExecution`
 * wraps that path for callers that do not wait and delivers the outcome itself. Ask-mode requests
 * are parked under a random key until they are consumed once.
 */
#include "Runtime/CustomCommands.h"

#include "Commands/ScriptPanels.h"
#include "Commands/ScriptRunFeature.h"
#include "Platform/GraphemeText.h"
#include "Process/InteractiveScriptRunner.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/ShellReadHelper.h"
#include "Process/TerminalOutput.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Scripts/ScriptInvocation.h"

#include <QPointer>

namespace corvane {

namespace {

// Keeps the order of the list, so comparing two results detects a reordering as well as an added
// or removed command.
QList<QUuid> idsOf(const QList<CustomScriptCommand>& commands) {
    QList<QUuid> ids;
    for (const auto& command : commands)
        ids.append(command.id);
    return ids;
}

QString modeDescription(CustomScriptExecutionMode mode) {
    switch (mode) {
    case CustomScriptExecutionMode::app:
        return QStringLiteral(
            "Interactive prompts can appear in chat. The final output will be sent when the script exits.");
    case CustomScriptExecutionMode::terminal:
        return QStringLiteral("The script will run in the Terminal tab.");
    case CustomScriptExecutionMode::system:
        return QStringLiteral(
            "The system service manager will run it after 0.5s; output will be written to log files.");
    case CustomScriptExecutionMode::ask:
        return QStringLiteral("Corvane will ask which execution target to use before running.");
    }
    // Covers a value that no case matches; the start message then ends with an empty line.
    return {};
}

constexpr qsizetype outputTailCharacters = 2500;

// A reply carries only the end of long output, so that it stays well inside what a chat message takes.
QString outputTail(const QString& text) {
    // Terminal output is normalized before it is measured, so the limit applies to the text the
    // user sees.
    const QString plain = normalizeTerminalOutput(text);
    // Counting to one past the limit is enough to tell whether the text is too long. With 2500
    // characters it is returned whole; with 2501 the first is dropped and the notice line goes in
    // front, so the result is longer than 2500 by that line.
    if (graphemeCountUpTo(plain, outputTailCharacters + 1) <= outputTailCharacters)
        return plain;
    return QStringLiteral("...(omitted earlier output)\n") + lastGraphemes(plain, outputTailCharacters);
}

BridgeSurfaceMessage textMessage(const QString& text) {
    BridgeSurfaceMessage message;
    message.text = text;
    return message;
}

// Holds the object through a QPointer and tests it again after awaiting, because it can be
// destroyed while the coroutine is suspended. A run has one outcome to report: the reply if there
// is one, otherwise the error text.
QCoro::Task<void> runDetached(QPointer<CustomCommands> self, CustomScriptCommand command,
                              std::optional<QString> rawArguments, QString chatID,
                              std::optional<qint64> replyToMessageID) {
    if (!self)
        co_return;
    auto reply = co_await self->execute(command, rawArguments, chatID);
    if (!self)
        co_return;
    // Filled either by an error from `execute` or by a failed delivery of its reply. Both lead to
    // one attempt at a failure message, whose own delivery result is ignored, so there is no retry
    // loop.
    std::optional<QString> failure;
    if (reply)
        failure = co_await self->deliver(chatID, *reply, replyToMessageID);
    else
        failure = reply.error();
    if (failure && self)
        co_await self->deliver(chatID, textMessage(QStringLiteral("Custom command failed: ") + *failure),
                               replyToMessageID);
}

} // namespace

CustomCommands::CustomCommands(SettingsStore& defaults, RemoteProjectStore& projects, Hooks hooks,
                               CustomCommandStore* store, QObject* parent)
    : QObject(parent), m_projects(projects), m_hooks(std::move(hooks)) {
    // A store passed in stays owned by the caller and must outlive this object; `m_ownedStore`
    // then stays null. In both cases the other methods go through `m_store` only.
    if (!store) {
        m_ownedStore =
            std::make_unique<CustomCommandStore>(CustomCommandStore::standardFilename, &defaults, true);
        m_ownedStore->load();
        store = m_ownedStore.get();
    }
    m_store = store;
    // The runner is a QObject child, so Qt deletes it in the base destructor, after the members of
    // this class are already gone.
    m_runner = new InteractiveScriptRunner(QStringLiteral("CORVANE_INPUT:"), this);
}

// Finishes as soon as the runner has been told to terminate and does not wait for the run; the
// coroutine suspended in `runOnSharedRunner` produces the reply.
QCoro::Task<void> CustomCommands::cancelAll() {
    m_runner->terminate();
    co_return;
}

bool CustomCommands::shellRunnerBusy() const {
    // The hook is optional, and calling an empty std::function would throw, hence the test before
    // the call.
    return m_runner->isRunning() || (m_hooks.otherShellJobRunning && m_hooks.otherShellJobRunning());
}

CustomCommands::~CustomCommands() = default;

QCoro::Task<std::optional<QString>> CustomCommands::deliver(QString chatID, BridgeSurfaceMessage message,
                                                            std::optional<qint64> replyToMessageID) {
    // Without a delivery hook the message is dropped and the result is the same as for success, so
    // callers report no failure.
    if (!m_hooks.deliver)
        co_return std::nullopt;
    co_return co_await m_hooks.deliver(std::move(chatID), std::move(message), replyToMessageID);
}

BridgeSurfaceMessage CustomCommands::scriptsListMessage(qint64 page) {
    ScriptPanel panel = scriptsPanel(m_projects, *m_store, page, m_hooks.projectsPanel);
    // The copy must come before the move, which leaves `panel.listed` without its contents. A
    // panel that lists nothing leaves both the snapshot and the run list as they were.
    if (panel.listed) {
        m_latestCommandsSnapshot = *panel.listed;
        m_shownRunList = std::move(panel.listed);
    }
    return panel.message;
}

BridgeSurfaceMessage CustomCommands::removePromptMessage() {
    ScriptPanel panel = scriptRemovalPanel(m_projects, *m_store);
    // Unlike the scripts panel, a removal panel without a list empties the snapshot.
    // `m_shownRunList` is left alone, so the run buttons of an earlier scripts panel keep their
    // meaning.
    m_latestCommandsSnapshot = panel.listed.value_or(QList<CustomScriptCommand>());
    return panel.message;
}

std::optional<QString> CustomCommands::removeByID(const QUuid& id) {
    const auto project = m_projects.selectedProject();
    // Searching a fresh list of visible commands means that a command outside the selected
    // project's view is not removed, even if its id exists in the store. The snapshot stays
    // refreshed when nothing matches.
    m_latestCommandsSnapshot = visibleCustomCommands(m_store->commands(), project);
    for (const auto& command : std::as_const(m_latestCommandsSnapshot))
        if (command.id == id) {
            // The title is copied first because `command` refers into the snapshot, which is
            // replaced two steps later. That replacement also ends the validity of the loop, so
            // the method must return right after it.
            const QString title = command.displayTitle();
            m_store->removeCommand(id);
            m_latestCommandsSnapshot = visibleCustomCommands(m_store->commands(), project);
            return title;
        }
    return std::nullopt;
}

std::optional<CustomScriptCommand> CustomCommands::commandByQuery(const QString& query,
                                                                  const QUuid& projectID) const {
    // The result depends on the last snapshot, so the same query can resolve differently after
    // another panel, removal or button press.
    return m_store->commandByQuery(query, projectID, m_latestCommandsSnapshot);
}

std::optional<CustomScriptCommand> CustomCommands::commandByName(const QString& name,
                                                                 const QUuid& projectID) const {
    return m_store->commandByName(name, projectID);
}

std::optional<CustomScriptCommand> CustomCommands::commandAtIndex(qint64 index) {
    const auto project = m_projects.selectedProject();
    if (!project)
        return std::nullopt;
    // The snapshot is refreshed even when the press is refused below, so later queries see the
    // current order. The index is zero-based: if A, B, C were shown and A is gone, index 1 would
    // now mean C, but the ids differ and nothing runs. Only ids and their order are compared, and
    // the command returned is the current one, with any edits made since.
    const QList<CustomScriptCommand> current = m_store->displayOrderedCommands(project->id);
    m_latestCommandsSnapshot = current;
    // A button of a list that has changed since (a script added, removed or renamed, another project
    // selected) would run whatever now sits at its row.
    if (!m_shownRunList || idsOf(*m_shownRunList) != idsOf(current))
        return std::nullopt;
    if (index < 0 || index >= current.size())
        return std::nullopt;
    return current[index];
}

QString CustomCommands::stageExecutionModeRequest(PendingCustomScriptExecutionModeRequest request) {
    // Lookup is an exact match on this uppercase form without braces, so the key must come back
    // unchanged. The request stays in the hash until it is consumed.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_pendingExecutionModeRequests.insert(key, std::move(request));
    return key;
}

std::optional<PendingCustomScriptExecutionModeRequest>
CustomCommands::consumeExecutionModeRequest(const QString& key) {
    const auto found = m_pendingExecutionModeRequests.find(key);
    if (found == m_pendingExecutionModeRequests.end())
        return std::nullopt;
    // Moved out before the erase, which destroys the entry and invalidates the iterator. A second
    // press with the same key finds nothing, so one staged request cannot start two runs.
    auto request = std::move(*found);
    m_pendingExecutionModeRequests.erase(found);
    return request;
}

QString CustomCommands::startMessageText(const CustomScriptCommand& command,
                                         const std::optional<QString>& rawArguments) {
    const QString arguments = rawArguments.value_or(QString()).trimmed();
    // The two-argument form of `arg` fills both places in one pass, so a "%2" inside a title is
    // left as text. Title "Build" with arguments "  --fast " gives "Running Build --fast ...";
    // blank arguments give "Running Build ..." without a double space.
    return QStringList{
        QStringLiteral("Running %1%2 ...")
            .arg(command.displayTitle(), arguments.isEmpty() ? QString() : QStringLiteral(" ") + arguments),
        QStringLiteral("mode: ") + executionModeTitle(command.executionMode),
        modeDescription(command.executionMode)}
        .join(QLatin1Char('\n'));
}

QCoro::Task<void> CustomCommands::sendStartMessage(CustomScriptCommand command,
                                                   std::optional<QString> rawArguments, QString chatID,
                                                   std::optional<qint64> replyToMessageID) {
    // A start notice that cannot be delivered is not worth failing the run for.
    co_await deliver(std::move(chatID), textMessage(startMessageText(command, rawArguments)),
                     replyToMessageID);
}

QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>
CustomCommands::execute(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID) {
    // The checks run from the cheapest to the most specific, and each ends the run with a reply of
    // its own. Most refusals are ordinary messages; only an argument error is returned as
    // unexpected, which makes `runDetached` prefix it with "Custom command failed: ".
    const auto project = m_projects.selectedProject();
    if (!project) {
        const BridgeSurfaceMessage panel =
            m_hooks.projectsPanel ? m_hooks.projectsPanel(0) : BridgeSurfaceMessage();
        BridgeSurfaceMessage reply = textMessage(
            QStringLiteral("No project selected. Run /projects and tap one first.\n\n") + panel.text);
        // The panel's keyboard is carried over so that the user can pick a project directly from
        // this reply.
        reply.keyboard = panel.keyboard;
        co_return reply;
    }
    // A command without a project id passes in any project; one with an id runs only while that
    // project is selected.
    if (command.projectID && *command.projectID != project->id)
        co_return textMessage(command.displayTitle() +
                              QStringLiteral(" is not registered for the selected project."));
    const auto script = resolveScriptPath(command, *project);
    if (!script)
        co_return textMessage(QStringLiteral("Script unavailable: ") + script.error().description());
    auto arguments = parseScriptArguments(rawArguments);
    if (!arguments)
        co_return std::unexpected(arguments.error().description());
    // A helper that could not be written does not stop the run; the environment is then built
    // without its path.
    const auto helper = writeShellReadHelper();
    EnvironmentMap environment = customScriptEnvironment(
        command, *project, rawArguments, helper ? std::optional<QString>(*helper) : std::nullopt,
        currentProcessEnvironment());
    // Service-manager jobs and the window's terminal tab are not part of this build; every other run
    // goes to the shared runner.
    if (command.executionMode == CustomScriptExecutionMode::system ||
        (command.executionMode == CustomScriptExecutionMode::terminal &&
         chatID == BridgeRuntimeModel::appSurfaceChatID))
        co_return textMessage(QStringLiteral("%1 is not available in this build yet; choose App executes.")
                                  .arg(executionModeTitle(command.executionMode)));
    // This is where the runtime's other shell jobs are taken into account. The runner can still
    // refuse with `alreadyRunning`, which `runOnSharedRunner` answers with the same text.
    if (shellRunnerBusy())
        co_return textMessage(shellBusyText);
    co_return co_await runOnSharedRunner(std::move(command), *project, *script, std::move(*arguments),
                                         std::move(environment));
}

QCoro::Task<BridgeSurfaceMessage> CustomCommands::runOnSharedRunner(CustomScriptCommand command,
                                                                    RemoteProject project, QString script,
                                                                    QStringList arguments,
                                                                    EnvironmentMap environment) {
    // Output is shown when the script ends, and its questions are not yet bridged to the chat: a script
    // that asks is told the question was cancelled rather than left waiting.
    const auto outcome = co_await m_runner->run(
        script, arguments, project.path, environment, 0, nullptr,
        [](InteractiveScriptOutputBatch) -> QCoro::Task<void> { co_return; },
        [](InteractiveScriptRequest) -> QCoro::Task<InteractiveScriptResponse> {
            co_return InteractiveScriptCancel{};
        });
    // A script that ran is an outcome here even if it timed out or exited with an error; the
    // branches below are for runs the runner refused or could not start.
    if (outcome)
        co_return completionMessage(*outcome);
    if (outcome.error().kind == ShellCommandRunnerError::Kind::alreadyRunning)
        co_return textMessage(shellBusyText);
    co_return textMessage(
        QStringLiteral(
            "Failed to launch app script.\n\ncommand: %1\nscript: %2\nproject: %3\n\nError:\n%4\n\nCheck "
            "that "
            "the script has a valid shebang, e.g. #!/bin/zsh or #!/usr/bin/env bash, and can run from "
            "Terminal.")
            .arg(command.displayTitle(), script, project.path, outcome.error().platformMessage));
}

BridgeSurfaceMessage CustomCommands::completionMessage(const ShellCommandResult& result) {
    QStringList entries;
    // A timeout takes precedence over the exit code, so the status line does not show a code for
    // it. Otherwise 0 gives "Completed." and 3 gives "Failed (exit: 3).".
    if (result.timedOut)
        entries.append(QStringLiteral("Command timed out."));
    else if (result.exitCode == 0)
        entries.append(QStringLiteral("Completed."));
    else
        entries.append(QStringLiteral("Failed (exit: %1).").arg(result.exitCode));
    // An empty stream adds no section. Text on stderr is not a failure by itself: with exit code 0
    // it is labelled "Diagnostics:", with any other code "Error:".
    if (const QString output = outputTail(result.stdout); !output.isEmpty())
        entries.append(QStringLiteral("Output:\n") + output);
    if (const QString errors = outputTail(result.stderr); !errors.isEmpty())
        entries.append(
            (result.exitCode != 0 ? QStringLiteral("Error:\n") : QStringLiteral("Diagnostics:\n")) + errors);
    BridgeSurfaceMessage reply = textMessage(entries.join(QStringLiteral("\n\n")));
    // Set for every finished run, so the receiver can read the result without parsing the text.
    reply.processExitCode = result.exitCode;
    return reply;
}

void CustomCommands::startExecution(CustomScriptCommand command, std::optional<QString> rawArguments,
                                    QString chatID, std::optional<qint64> replyToMessageID) {
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle. The arguments are moved into the coroutine, so they outlast this call.
    runDetached(QPointer<CustomCommands>(this), std::move(command), std::move(rawArguments),
                std::move(chatID), replyToMessageID);
}

} // namespace corvane
