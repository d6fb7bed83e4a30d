/*
 * Runs registered script commands and turns their results into chat replies. execute checks the
 * project, script path and arguments, then picks the Terminal tab, the system scheduler, a runner
 * from AppScriptRuns or the one shared runner. Both runner routes meet in runOnRunner, which waits
 * for the exit and lets completionMessage build the reply; startExecution does the same for
 * callers that do not wait. The listing methods keep snapshots of the commands, on which later
 * lookups by query or row depend.
 */
#include "Runtime/ScriptRuns/CustomCommands.h"

#include "Commands/ScriptPanels.h"
#include "Commands/ScriptRunFeature.h"
#include "Platform/GraphemeText.h"
#include "Process/InteractiveScriptRunner.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/ShellReadHelper.h"
#include "Process/TUIRawCaptureSession.h"
#include "Process/TerminalOutput.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/ScriptRuns/AppScriptRuns.h"
#include "Runtime/ScriptRuns/ScriptInputBridge.h"
#include "Runtime/ScriptRuns/ScriptOutputAttachments.h"
#include "Scripts/ScriptInvocation.h"
#include "Vocabulary/Conversation.h"

#include <QPointer>

namespace corvane {

namespace {

// Keeps the order of the list, so comparing two results finds a reordered list as well as an added
// or removed script.
QList<QUuid> idsOf(const QList<CustomScriptCommand>& commands) {
    QList<QUuid> ids;
    for (const auto& command : commands)
        ids.append(command.id);
    return ids;
}

QString modeDescription(CustomScriptExecutionMode mode, bool atTerminal) {
    switch (mode) {
    case CustomScriptExecutionMode::app:
        // The terminal asks a script's questions itself; the chat hears nothing of its run.
        if (atTerminal)
            return QStringLiteral("Its questions are asked here, at the terminal. The final output will be "
                                  "shown when the script exits.");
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
    return {};
}

constexpr qsizetype outputTailCharacters = 2500;

// A reply carries only the end of long output, so that it stays well inside what a chat message takes.
QString outputTail(const QString& text) {
    // Normalizing comes first, so the limit applies to the text that is shown. A text of exactly
    // 2,500 characters comes back whole; one of 2,600 loses its first 100 and gets the notice on
    // top, which makes the result longer than the limit by that line.
    const QString plain = normalizeTerminalOutput(text);
    if (graphemeCountUpTo(plain, outputTailCharacters + 1) <= outputTailCharacters)
        return plain;
    return QStringLiteral("...(omitted earlier output)\n") + lastGraphemes(plain, outputTailCharacters);
}

BridgeSurfaceMessage textMessage(const QString& text) {
    BridgeSurfaceMessage message;
    message.text = text;
    return message;
}

QCoro::Task<void> finished() {
    co_return;
}

// Every script's question goes to the bridge while the runtime lives; a question it can no longer ask is
// answered `cancel`.
QCoro::Task<InteractiveScriptResponse> askFor(QPointer<ScriptInputBridge> inputs,
                                              InteractiveScriptRequest request, QString chatID,
                                              std::optional<QUuid> executionID, CancellationFlag stopped) {
    // The pointer is tested when the script asks, not when it starts, because the bridge can be
    // destroyed in between.
    if (!inputs)
        co_return InteractiveScriptCancel{};
    // All parameters are taken by value and so live in the coroutine's own frame; the callback
    // that made the call need not exist while the question is open.
    auto asking = inputs->route(std::move(request), std::move(chatID), executionID, std::move(stopped));
    co_return co_await asking;
}

std::shared_ptr<TUIRawCaptureSession> rawCapture(const QStringList& argv, const QString& projectPath) {
    return std::make_shared<TUIRawCaptureSession>(TUIRawCaptureMetadata::forScript(argv, projectPath),
                                                  TUIRawCaptureSession::writerQueueRecorder());
}

} // namespace

CustomCommands::CustomCommands(SettingsStore& defaults, RemoteProjectStore& projects, Hooks hooks,
                               CustomCommandStore* store, QObject* parent)
    : QObject(parent), m_projects(projects), m_hooks(std::move(hooks)) {
    // Without a store from the caller, the object creates, loads and owns one. A store passed in
    // is used as it is and not loaded here. Either way m_store is what the other methods use.
    if (!store) {
        m_ownedStore =
            std::make_unique<CustomCommandStore>(CustomCommandStore::standardFilename, &defaults, true);
        m_ownedStore->load();
        store = m_ownedStore.get();
    }
    m_store = store;
    m_runner = new InteractiveScriptRunner(QStringLiteral("CORVANE_INPUT:"), this);
}

// Acts on the shared runner alone; app scripts on runners of their own go on. m_runStopped is the
// flag runOnRunner stored for the shared run and gave to its question callback.
QCoro::Task<void> CustomCommands::cancelAll() {
    // The script's open question ends too, wherever it is asked: its answer has nowhere to go now.
    m_runStopped.cancel();
    m_runner->terminate();
    co_return;
}

qint64 CustomCommands::countForProject(const QUuid& projectID) const {
    return m_store->commandsForProject(projectID).size();
}

bool CustomCommands::shellRunnerBusy() const {
    return m_runner->isRunning() || (m_hooks.otherShellJobRunning && m_hooks.otherShellJobRunning());
}

CustomCommands::~CustomCommands() = default;

// Returns a failure text for the caller to report, or nullopt. Showing an event always ends in
// nullopt, so only the Telegram route can yield a failure.
QCoro::Task<std::optional<QString>> CustomCommands::deliver(QString chatID, BridgeSurfaceMessage message,
                                                            std::optional<qint64> replyToMessageID) {
    // The window and the terminal show it as an event; a Telegram chat is sent it.
    if (!Conversation::fromID(chatID).isTelegram()) {
        BridgeSurfaceEvent event;
        event.id = QUuid::createUuid();
        event.origin = BridgeSurfaceEvent::Origin::script;
        // A finished run is its final answer, or an error when it failed.
        if (message.processExitCode)
            event.kind = *message.processExitCode == 0 ? BridgeSurfaceEvent::Kind::finalResponse
                                                       : BridgeSurfaceEvent::Kind::error;
        event.message = std::move(message);
        if (m_hooks.publishing.emitEvent)
            m_hooks.publishing.emitEvent(event);
        co_return std::nullopt;
    }
    if (!m_hooks.deliver)
        co_return std::nullopt;
    auto delivering = m_hooks.deliver(std::move(chatID), std::move(message), replyToMessageID);
    co_return co_await std::move(delivering);
}

BridgeSurfaceMessage CustomCommands::scriptsListMessage(qint64 page) {
    ScriptPanel panel = scriptsPanel(m_projects, *m_store, page, m_hooks.projectsPanel);
    // A panel without a list leaves both snapshots as they were. With one, the copy has to come
    // before the move, which empties the source. m_latestCommandsSnapshot changes with other calls
    // too, while m_shownRunList stays at the list last shown for running, against which
    // commandAtIndex checks a tap.
    if (panel.listed) {
        m_latestCommandsSnapshot = *panel.listed;
        m_shownRunList = std::move(panel.listed);
    }
    return panel.message;
}

BridgeSurfaceMessage CustomCommands::removePromptMessage() {
    ScriptPanel panel = scriptRemovalPanel(m_projects, *m_store);
    // A panel without a list clears the snapshot, so a later query is not matched against an older
    // one. m_shownRunList is left alone, because run buttons shown earlier still refer to it.
    m_latestCommandsSnapshot = panel.listed.value_or(QList<CustomScriptCommand>());
    return panel.message;
}

// Searches only the commands visible for the selected project. The outer nullopt means that no
// such command was found or that this object was destroyed during the wait; otherwise the inner
// value holds the removed title or the error text.
QCoro::Task<ScriptRemoval> CustomCommands::removeByID(QUuid id) {
    QPointer<CustomCommands> self(this);
    const auto project = m_projects.selectedProject();
    m_latestCommandsSnapshot = visibleCustomCommands(m_store->commands(), project);
    for (const auto& command : std::as_const(m_latestCommandsSnapshot))
        if (command.id == id) {
            // Copied before the wait, because the snapshot that command refers to is replaced
            // afterwards.
            const QString title = command.displayTitle();
            auto removing = m_store->removeCommand(id);
            const auto removed = co_await std::move(removing);
            if (!self)
                co_return std::nullopt;
            // Refreshed whether or not the removal worked. Both paths below return, so the loop
            // does not go on over the replaced list.
            m_latestCommandsSnapshot = visibleCustomCommands(m_store->commands(), project);
            if (!removed)
                co_return std::expected<QString, QString>(std::unexpected(removed.error().description()));
            co_return std::expected<QString, QString>(title);
        }
    co_return std::nullopt;
}

std::optional<CustomScriptCommand> CustomCommands::commandByQuery(const QString& query,
                                                                  const QUuid& projectID) const {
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
    // With A, B, C shown and A removed since, the current list is B, C, and row 1 would now mean C
    // although its button said B. The id lists differ, so the tap gets nullopt, as it does when no
    // run list has been shown yet.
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
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_pendingExecutionModeRequests.insert(key, std::move(request));
    return key;
}

std::optional<PendingCustomScriptExecutionModeRequest>
CustomCommands::consumeExecutionModeRequest(const QString& key) {
    const auto found = m_pendingExecutionModeRequests.find(key);
    if (found == m_pendingExecutionModeRequests.end())
        return std::nullopt;
    // Moved out before the erase destroys the entry. A key therefore works once: a second press
    // with it gets nullopt and cannot start the script again.
    auto request = std::move(*found);
    m_pendingExecutionModeRequests.erase(found);
    return request;
}

QString CustomCommands::startMessageText(const CustomScriptCommand& command,
                                         const std::optional<QString>& rawArguments, bool atTerminal) {
    const QString arguments = rawArguments.value_or(QString()).trimmed();
    // Blank arguments leave no extra space. Both values go into one arg call, so a %1 or %2 typed
    // in the arguments is not taken for a placeholder.
    return QStringList{
        QStringLiteral("Running %1%2 ...")
            .arg(command.displayTitle(), arguments.isEmpty() ? QString() : QStringLiteral(" ") + arguments),
        QStringLiteral("mode: ") + executionModeTitle(command.executionMode),
        modeDescription(command.executionMode, atTerminal)}
        .join(QLatin1Char('\n'));
}

QCoro::Task<void> CustomCommands::sendStartMessage(CustomScriptCommand command,
                                                   std::optional<QString> rawArguments, QString chatID,
                                                   std::optional<qint64> replyToMessageID) {
    // A start notice that cannot be delivered is not worth failing the run for.
    const bool atTerminal = Conversation::fromID(chatID).isTerminal();
    co_await deliver(std::move(chatID), textMessage(startMessageText(command, rawArguments, atTerminal)),
                     replyToMessageID);
}

// Refusals leave in two forms: a text message is an ordinary reply for the chat, while an
// unexpected string is reported by runDetached with "Custom command failed: " in front.
QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>
CustomCommands::execute(CustomScriptCommand command, std::optional<QString> rawArguments, QString chatID) {
    const auto project = m_projects.selectedProject();
    if (!project) {
        const BridgeSurfaceMessage panel =
            m_hooks.projectsPanel ? m_hooks.projectsPanel(0) : BridgeSurfaceMessage();
        BridgeSurfaceMessage reply = textMessage(
            QStringLiteral("No project selected. Run /projects and tap one first.\n\n") + panel.text);
        reply.keyboard = panel.keyboard;
        co_return reply;
    }
    // A command without a projectID is not tied to a project and passes this test.
    if (command.projectID && *command.projectID != project->id)
        co_return textMessage(command.displayTitle() +
                              QStringLiteral(" is not registered for the selected project."));
    const auto script = resolveScriptPath(command, *project);
    if (!script)
        co_return textMessage(QStringLiteral("Script unavailable: ") + script.error().description());
    auto arguments = parseScriptArguments(rawArguments);
    if (!arguments)
        co_return std::unexpected(arguments.error().description());
    const auto helper = writeShellReadHelper();
    EnvironmentMap environment = customScriptEnvironment(
        command, *project, rawArguments, helper ? std::optional<QString>(*helper) : std::nullopt,
        currentProcessEnvironment());
    // A run no conversation asked for is the window's.
    const Conversation conversation =
        chatID.isEmpty() ? Conversation::window() : Conversation::fromID(chatID);
    // The resolved id travels on in place of chatID, so the output and question callbacks see the
    // window's id when chatID was empty.
    const QString target = conversation.id();
    const auto mode = command.executionMode;

    // Only the window hands a script to the Terminal tab. From another conversation a
    // terminal-mode script passes the branches below and runs on the shared runner.
    if (mode == CustomScriptExecutionMode::terminal && conversation.isWindow())
        co_return launchInTerminal(command, *project, *script, *arguments);

    if (mode == CustomScriptExecutionMode::system) {
        if (!m_hooks.scheduleSystemExecution)
            co_return textMessage(
                QStringLiteral("%1 is not available in this build yet; choose App executes.")
                    .arg(executionModeTitle(mode)));
        QStringList argv = *arguments;
        argv.prepend(*script);
        SystemExecutionRequest request{command,       *script,     *arguments,
                                       project->path, environment, rawCapture(argv, project->path)};
        auto scheduling = m_hooks.scheduleSystemExecution(std::move(request));
        // A system run leaves the shared runner and the executing state alone. alreadyRunning
        // becomes the ordinary busy reply; other errors go out as failures.
        const auto scheduled = co_await scheduling;
        if (scheduled)
            co_return *scheduled;
        if (scheduled.error().kind == SystemExecutionError::Kind::alreadyRunning)
            co_return textMessage(shellBusyText);
        co_return std::unexpected(scheduled.error().description());
    }

    // The window's app scripts each have a runner of their own: they run beside each other and beside
    // a shell job, so the one-job rule does not hold them back.
    if (mode == CustomScriptExecutionMode::app && conversation.isWindow() && m_appRuns) {
        const auto started = m_appRuns->start(command.displayTitle());
        co_return co_await runOnRunner(started.runner, started.id, target, std::move(command), *project,
                                       *script, std::move(*arguments), std::move(environment));
    }

    if (shellRunnerBusy())
        co_return textMessage(shellBusyText);
    // Set before the run starts and cleared by finishScriptRun. The missing execution id marks the
    // run as the shared runner's.
    setExecuting(true);
    co_return co_await runOnRunner(m_runner, std::nullopt, target, std::move(command), *project, *script,
                                   std::move(*arguments), std::move(environment));
}

// Nothing is run by this object: the signal carries a quoted command line and the project path. As
// no runner is used, the busy check does not apply.
BridgeSurfaceMessage CustomCommands::launchInTerminal(const CustomScriptCommand& command,
                                                      const RemoteProject& project, const QString& script,
                                                      const QStringList& arguments) {
    // The tab takes over the window's conversation: what it waited for would never be answered.
    if (m_hooks.resetAppSurfaceWaits)
        m_hooks.resetAppSurfaceWaits();
    QStringList words = arguments;
    words.prepend(script);
    emit terminalLaunchRequested(
        {QUuid::createUuid(), command.displayTitle(), shellQuotedCommandLine(words), project.path});
    return textMessage(command.displayTitle() + QStringLiteral(" 스크립트를 터미널 탭에서 실행합니다."));
}

void CustomCommands::setScriptRuntime(AppScriptRuns* appRuns, ScriptInputBridge* inputs) {
    // Without appRuns, a window's app script falls back to the shared runner and output batches
    // are dropped; without inputs, each question is answered with cancel. The callbacks of a run
    // keep the values they started with.
    m_appRuns = appRuns;
    m_inputs = inputs;
}

void CustomCommands::setExecuting(bool executing) {
    if (m_executing == executing)
        return;
    m_executing = executing;
    emit executingChanged(executing);
}

void CustomCommands::finishScriptRun(const std::optional<QUuid>& executionID) {
    // With an id, only that script's record is closed and the executing state stays, since a
    // shared run may be going on beside it. Without one, the shared run's name and state are
    // cleared.
    if (executionID) {
        if (m_appRuns)
            m_appRuns->finish(*executionID);
    } else {
        m_runningCommand.reset();
        setExecuting(false);
    }
}

QCoro::Task<BridgeSurfaceMessage>
CustomCommands::runOnRunner(InteractiveScriptRunner* runner, std::optional<QUuid> executionID, QString chatID,
                            CustomScriptCommand command, RemoteProject project, QString script,
                            QStringList arguments, EnvironmentMap environment) {
    QPointer<CustomCommands> self(this);
    if (runner->isRunning()) {
        finishScriptRun(executionID);
        co_return textMessage(shellBusyText);
    }
    QStringList argv = arguments;
    argv.prepend(script);
    // The window's app scripts are stopped, questions and all, by their own control.
    CancellationFlag stopped;
    // Only the shared runner's flag is stored, because cancelAll stops only that runner.
    if (runner == m_runner) {
        m_runStopped = stopped;
        m_runningCommand = QStringLiteral("/") + command.name;
    }
    // The callbacks hold copies of what they need instead of this, so they do not depend on the
    // object still existing. chatID and executionID are fixed here, which ties each batch and
    // question to its own run.
    auto running = runner->run(
        script, arguments, project.path, environment, 0, rawCapture(argv, project.path),
        [appRuns = m_appRuns, chatID, executionID](InteractiveScriptOutputBatch batch) {
            if (appRuns)
                appRuns->handleOutputBatch(batch, chatID, executionID);
            return finished();
        },
        [inputs = m_inputs, chatID, executionID, stopped](InteractiveScriptRequest request) {
            return askFor(inputs, std::move(request), chatID, executionID, stopped);
        });
    // The object can be destroyed during this wait, so self is tested before a member is touched.
    // The empty message is a mere filler: runDetached makes the same test and drops it.
    const auto outcome = co_await running;
    if (!self)
        co_return BridgeSurfaceMessage();
    if (!outcome) {
        finishScriptRun(executionID);
        if (outcome.error().kind == ShellCommandRunnerError::Kind::alreadyRunning)
            co_return textMessage(shellBusyText);
        co_return textMessage(
            QStringLiteral(
                "Failed to launch app script.\n\ncommand: %1\nscript: %2\nproject: %3\n\nError:\n%4"
                "\n\nCheck that the script has a valid shebang, e.g. #!/bin/zsh or #!/usr/bin/env "
                "bash, and can run from Terminal.")
                .arg(command.displayTitle(), script, project.path, outcome.error().platformMessage));
    }
    if (executionID && m_appRuns)
        m_appRuns->flushLiveOutput(*executionID);
    finishScriptRun(executionID);
    co_return completionMessage(*outcome, project.path);
}

BridgeSurfaceMessage CustomCommands::completionMessage(const ShellCommandResult& result,
                                                       const QString& projectPath) {
    // Both streams share one scan, so a file named in each is attached once.
    CustomCommandAttachmentScan scan;
    const auto output = extractCustomCommandAttachments(result.stdout, projectPath, scan);
    const auto errors = extractCustomCommandAttachments(result.stderr, projectPath, scan);
    const QString outputText = outputTail(output.text);
    const QString errorText = outputTail(errors.text);
    // The marker counts only with exit code 0. Its notice replaces the usual reply, as a scheduled
    // build has no result yet, and the code 0 set on it makes deliver show it as a final response.
    if (result.exitCode == 0) {
        if (const auto log = detachedBuildLogPath(outputText)) {
            BridgeSurfaceMessage notice = textMessage(
                QStringLiteral("백그라운드 빌드/실행을 예약했습니다.\n앱이 종료된 뒤 빌드가 끝나면 다시 "
                               "실행됩니다.\n(이 모드에서는 브릿지가 최종 성공/실패를 실시간 추적하지 "
                               "않습니다.)\n\nlog: ") +
                *log);
            notice.processExitCode = 0;
            return notice;
        }
    }
    const QList<BridgeSurfaceAttachment> attachments = output.attachments + errors.attachments;
    QStringList entries;
    // The order of the tests decides the headline: a stopped run says so whatever its exit code,
    // and the code counts only if the run was neither stopped nor timed out.
    if (result.stopped)
        entries.append(stoppedText);
    else if (result.timedOut)
        entries.append(QStringLiteral("Command timed out."));
    else if (result.exitCode == 0)
        entries.append(QStringLiteral("Completed."));
    else
        entries.append(QStringLiteral("Failed (exit: %1).").arg(result.exitCode));
    if (!attachments.isEmpty()) {
        QStringList names;
        for (const auto& attachment : attachments)
            names << attachment.fileName;
        entries.append(QStringLiteral("Attached file%1: %2")
                           .arg(attachments.size() == 1 ? QString() : QStringLiteral("s"),
                                names.join(QStringLiteral(", "))));
    }
    entries << scan.notes;
    // Empty streams get no heading, and stderr is called an error only for a nonzero exit code.
    // Exit 0 with "ok" on stdout and "warn" on stderr gives "Completed.", then "Output:" with ok,
    // then "Diagnostics:" with warn, a blank line between the parts.
    if (!outputText.isEmpty())
        entries.append(QStringLiteral("Output:\n") + outputText);
    if (!errorText.isEmpty())
        entries.append(
            (result.exitCode != 0 ? QStringLiteral("Error:\n") : QStringLiteral("Diagnostics:\n")) +
            errorText);
    BridgeSurfaceMessage reply = textMessage(entries.join(QStringLiteral("\n\n")));
    reply.attachments = attachments;
    reply.processExitCode = result.exitCode;
    return reply;
}

// Takes the first line after the first marker: "Scheduled detached build/run. Log: /tmp/a.log"
// followed by a line "Done" gives /tmp/a.log. Trimming before the cut lets the path also stand on
// the line below the marker. Without a marker, or with only blanks after it, the result is
// nullopt.
std::optional<QString> detachedBuildLogPath(const QString& text) {
    static const QString marker = QStringLiteral("Scheduled detached build/run. Log:");
    const qsizetype found = text.indexOf(marker);
    if (found < 0)
        return std::nullopt;
    const QString rest = text.mid(found + marker.size()).trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    return rest.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Puts each word in single quotes, inside which a POSIX shell expands nothing. A quote within a
// word closes the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An
// empty word becomes '' and stays an argument.
QString shellQuotedCommandLine(const QStringList& words) {
    QStringList quoted;
    for (const QString& word : words)
        quoted << QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                      QLatin1Char('\'');
    return quoted.join(QLatin1Char(' '));
}

void CustomCommands::startExecution(CustomScriptCommand command, std::optional<QString> rawArguments,
                                    QString chatID, std::optional<qint64> replyToMessageID) {
    // The returned task is not kept: a QCoro coroutine starts at once and goes on after its Task
    // object is gone. Its arguments are therefore passed by value, and self as a guarded pointer.
    runDetached(QPointer<CustomCommands>(this), std::move(command), std::move(rawArguments),
                std::move(chatID), replyToMessageID);
}

// The reply of a run nobody waits for: published in the window, sent to any other chat.
QCoro::Task<void> CustomCommands::runDetached(QPointer<CustomCommands> self, CustomScriptCommand command,
                                              std::optional<QString> rawArguments, QString chatID,
                                              std::optional<qint64> replyToMessageID) {
    if (!self)
        co_return;
    // Copies are passed, because chatID is needed after the wait to decide where the reply goes.
    auto running = self->execute(command, rawArguments, chatID);
    auto reply = co_await running;
    if (!self)
        co_return;
    const bool inWindow = Conversation::fromID(chatID).isWindow();
    std::optional<QString> failure;
    if (reply && inWindow) {
        if (self->m_hooks.appendLog)
            self->m_hooks.appendLog(BridgeLogEntry::Kind::outbound, reply->text);
        self->m_hooks.publishing.publish(
            *reply, ProviderProgressUpdate{ProviderProgressUpdate::FinalResponse{reply->text}});
        co_return;
    }
    if (reply) {
        // A reply that cannot be delivered and a run that failed end in the same failure text, so
        // both are reported below.
        auto delivering = self->deliver(chatID, *reply, replyToMessageID);
        failure = co_await delivering;
    } else {
        failure = reply.error();
    }
    if (!failure || !self)
        co_return;
    const QString text = QStringLiteral("Custom command failed: ") + *failure;
    if (inWindow) {
        if (self->m_hooks.appendLog)
            self->m_hooks.appendLog(BridgeLogEntry::Kind::error, text);
        self->m_hooks.publishing.publish(textMessage(text),
                                         ProviderProgressUpdate{ProviderProgressUpdate::Error{text}});
        co_return;
    }
    // The result of this delivery is not looked at; a failure notice that fails itself is not
    // reported again.
    auto delivering = self->deliver(chatID, textMessage(text), replyToMessageID);
    co_await delivering;
}

} // namespace corvane
