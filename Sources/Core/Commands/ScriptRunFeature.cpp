/*
 * Turns a request to run a user script into a run and an answer. A typed command or a button tap
 * is first resolved to a command through the scripts service, then the shell is checked, and then
 * the execution mode decides the path. An ask-mode command is staged under a key and answered with
 * target buttons, whose tap comes back to the callback handler with that key. Typed runs and
 * target taps await the script and answer with its output, while a run button of the panel starts
 * the script and answers at once with a notice.
 */
#include "Commands/ScriptRunFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/HelpFeature.h"
#include "Commands/ScriptPanels.h"
#include "Projects/RemoteProjectStore.h"
#include "Telegram/TelegramWireTypes.h"

namespace corvane {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file and other users would fail to link.
const QString shellBusyText = QStringLiteral(
    "다른 shell 작업이 아직 실행 중입니다.\n\n- 다른 app 실행 스크립트\n- /run\n- shell 기반 커스텀 "
    "스크립트\n\n이 작업이 끝난 뒤 다시 시도해주세요.");

namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Mode = CustomScriptExecutionMode;

const QString shellBusyToast = QStringLiteral("다른 shell 작업 실행 중");
const QString listExpiredToast = QStringLiteral("List expired. Run /scripts.");

// A context without a project store gives the same empty result as a store with nothing selected,
// so the handlers treat both as "no project".
std::optional<RemoteProject> selectedProject(const CommandContext& context) {
    return context.stores.projectStore ? context.stores.projectStore->selectedProject() : std::nullopt;
}

// Empty when the run did not come from a message; the empty value is passed on as it is to the
// start message or into the staged request.
std::optional<qint64> replyToMessageID(const CommandContext& context) {
    return context.inboundMessage ? std::optional<qint64>(context.inboundMessage->messageID) : std::nullopt;
}

// A lead line above the projects panel, so that a project can be picked at once.
BridgeCommandOutput projectsPanelBelow(const QString& lead, const CommandContext& context) {
    // The first page of the panel is merged into the new message: its text goes under the lead and
    // its keyboard is copied. Other fields the panel may set are not carried over.
    const BridgeSurfaceMessage panel = context.services->projects.listMessage(0);
    BridgeSurfaceMessage message = plainMessage(lead + QStringLiteral("\n\n") + panel.text);
    message.keyboard = panel.keyboard;
    return commandOutput(std::move(message), {}, std::nullopt, Presentation::append);
}

// Parks the whole run under a key, so that the buttons need to carry just the key and a mode.
// Staging comes first because the button data is built from the key. The conversation and the
// message to reply to are stored too, since the tap arrives later with a context of its own.
BridgeCommandOutput targetChoice(const CustomScriptCommand& command,
                                 const std::optional<QString>& rawArguments, const CommandContext& context,
                                 Presentation presentation) {
    const QString key =
        context.services->scripts.stageExecutionModeRequest(PendingCustomScriptExecutionModeRequest{
            command, rawArguments, context.conversationID, replyToMessageID(context)});
    // The trimmed copy serves the prompt alone, and the staged request keeps the arguments as
    // typed. With the title "Build" and the arguments "  -v " the prompt ends in "for Build -v.";
    // with blank arguments it ends in "for Build." without a stray space.
    const QString arguments = rawArguments.value_or(QString()).trimmed();
    BridgeSurfaceMessage message = plainMessage(
        QStringLiteral("Choose execution target for %1%2.")
            .arg(command.displayTitle(), arguments.isEmpty() ? QString() : QStringLiteral(" ") + arguments));
    const auto modeButton = [&](Mode mode) {
        return regularButton(executionModeTitle(mode),
                             QStringLiteral("cmd:run-mode:%1:%2").arg(key, toString(mode)));
    };
    message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(
        {{modeButton(Mode::app), modeButton(Mode::terminal)}, {modeButton(Mode::system)}},
        QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return commandOutput(std::move(message), {}, QStringLiteral("Choose execution target"), presentation);
}

// The values are taken by copy because they must survive both awaits in the coroutine frame. The
// context is a reference, so it and its services have to outlive the task.
QCoro::Task<CommandResult> startAndRun(CustomScriptCommand command, std::optional<QString> rawArguments,
                                       QString chatID, std::optional<qint64> replyTo,
                                       std::optional<QString> toast, Presentation presentation,
                                       const CommandContext& context) {
    const auto& scripts = context.services->scripts;
    // Awaited before the run begins, so that the start message is sent ahead of anything the
    // script produces.
    co_await scripts.sendStartMessage(command, rawArguments, chatID, replyTo);
    auto reply = co_await scripts.execute(command, rawArguments, chatID);
    // A failed run leaves as a CommandError in the result, not as an output with text; the toast
    // and the presentation are dropped then.
    if (!reply)
        co_return std::unexpected(CommandError{reply.error()});
    co_return commandOutput(std::move(*reply), {}, std::move(toast), presentation);
}

// Typed runs: by slash name or by query.
QCoro::Task<CommandResult> runStep(CustomScriptCommand command, std::optional<QString> rawArguments,
                                   const CommandContext& context) {
    // Checked ahead of the mode, so an ask-mode command stages no request while another shell job
    // runs, and a command for any other target is held back as well.
    if (context.services->scripts.shellRunnerBusy())
        co_return commandOutput(plainMessage(shellBusyText), {}, std::nullopt, Presentation::append);
    // Ask is a question and not a target, so it branches off here; the run starts once a button
    // has put a real mode in its place.
    if (command.executionMode == Mode::ask)
        co_return targetChoice(command, rawArguments, context, Presentation::append);
    co_return co_await startAndRun(std::move(command), std::move(rawArguments), context.conversationID,
                                   replyToMessageID(context), std::nullopt, Presentation::append, context);
}

// The wording depends on the surface as well as on the mode: app mode reads differently on the
// command line, and terminal mode differs inside the app. The switch has no default, so a compiler
// with switch warnings on can point at a mode added later; the empty return below covers a value
// outside the cases.
QString runNoticeDescription(Mode mode, BridgeCommandSurface surface) {
    switch (mode) {
    case Mode::app:
        if (surface == BridgeCommandSurface::cli)
            return QStringLiteral("Its questions are asked here, at the terminal. The final output will be "
                                  "shown when the script exits.");
        return QStringLiteral(
            "Interactive prompts can appear in chat. The final output will be sent when the script exits.");
    case Mode::terminal:
        return surface == BridgeCommandSurface::app
                   ? QStringLiteral("The script will run in the Terminal tab.")
                   : QStringLiteral(
                         "Terminal tab mode is only visible in the app; this surface will run it directly.");
    case Mode::system:
        return QStringLiteral(
            "The system service manager will run it after 0.5s; output will be written to log files.");
    case Mode::ask:
        return QStringLiteral("Corvane will ask for App, Terminal tab, or System before running.");
    }
    return {};
}

} // namespace

// The handler leans on this list: past its Custom branch it calls std::get for CommandRun, which
// throws on any other alternative. A kind added here needs a branch there too.
bool ScriptRunFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Custom>(command.value) ||
           std::holds_alternative<TelegramBridgeCommand::CommandRun>(command.value);
}

QCoro::Task<CommandResult> ScriptRunFeature::handle(TelegramBridgeCommand command,
                                                    const CommandContext& context) {
    // An empty optional is a result without an output, distinct from the error that a failed run
    // returns.
    if (!canHandle(command) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto& scripts = context.services->scripts;
    const auto project = selectedProject(context);

    if (const auto* custom = std::get_if<TelegramBridgeCommand::Custom>(&command.value)) {
        if (!project)
            co_return projectsPanelBelow(
                QStringLiteral("Select a project before running /%1.").arg(custom->name), context);
        // The lookup takes the project's id, which is why the missing project is answered first.
        // An unmatched "/deploy" gives "Unknown command: /deploy", a blank line and the help text
        // of the surface.
        auto found = scripts.commandByName(custom->name, project->id);
        if (!found)
            co_return commandOutput(
                plainMessage(QStringLiteral("Unknown command: /%1\n\n").arg(custom->name) +
                             helpText(context.surface)),
                {}, std::nullopt, Presentation::append);
        co_return co_await runStep(std::move(*found), custom->arguments, context);
    }

    const auto& run = std::get<TelegramBridgeCommand::CommandRun>(command.value);
    if (!project)
        co_return projectsPanelBelow(QStringLiteral("Select a project before running a script."), context);
    // A missing query and one of blanks both become empty here and open the first page of the
    // scripts instead of failing. Past that check run.query must hold a value, so the not-found
    // answer can dereference it; it quotes the query untrimmed.
    const QString query = run.query.value_or(QString()).trimmed();
    if (query.isEmpty())
        co_return commandOutput(scripts.listMessage(0), {}, std::nullopt, Presentation::append);
    auto found = scripts.commandByQuery(query, project->id);
    if (!found)
        co_return commandOutput(plainMessage(QStringLiteral("Script not found: ") + *run.query), {},
                                std::nullopt, Presentation::append);
    co_return co_await runStep(std::move(*found), run.arguments, context);
}

bool ScriptRunFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::CustomCommandRun>(action.value) ||
           std::holds_alternative<CallbackAction::CustomCommandRunMode>(action.value);
}

QCoro::Task<CommandResult> ScriptRunFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!canHandle(action) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto& scripts = context.services->scripts;

    // The pointer refers into the action parameter, which the coroutine owns by value, so it stays
    // valid across the awaits below.
    if (const auto* pick = std::get_if<CallbackAction::CustomCommandRunMode>(&action.value)) {
        // Looked up ahead of the shell check, so a stale button is told that its request expired
        // even while another job runs.
        const auto request = scripts.consumeExecutionModeRequest(pick->key);
        if (!request)
            co_return commandOutput(
                plainMessage(QStringLiteral("Script execution request expired. Run the script again.")), {},
                QStringLiteral("Request expired."), Presentation::edit);
        if (scripts.shellRunnerBusy())
            co_return commandOutput(plainMessage(shellBusyText), {}, shellBusyToast, Presentation::edit);
        // The tapped mode replaces ask on a copy, so the choice holds for this run alone.
        CustomScriptCommand command = request->command;
        command.executionMode = pick->mode;
        // The chat and the message to reply to come from the request, not from the tap's context,
        // so the run answers where it was first asked for.
        co_return co_await startAndRun(std::move(command), request->rawArguments, request->chatID,
                                       request->replyToMessageID, executionModeTitle(pick->mode),
                                       Presentation::edit, context);
    }

    const auto& run = std::get<CallbackAction::CustomCommandRun>(action.value);
    // Here and for an expired list the message stays empty and the toast alone carries the text.
    if (!selectedProject(context))
        co_return commandOutput(BridgeSurfaceMessage(), {}, QStringLiteral("Select a project first."),
                                Presentation::append);
    // Resolved when tapped, against the list the panel showed: after a change it is another list.
    const auto command = scripts.commandAtIndex(run.index);
    if (!command)
        co_return commandOutput(BridgeSurfaceMessage(), {}, listExpiredToast, Presentation::append);
    if (scripts.shellRunnerBusy())
        co_return commandOutput(plainMessage(shellBusyText), {}, shellBusyToast, Presentation::append);
    // A button brings no arguments, hence the nullopt. The edit turns the panel message into the
    // target choice.
    if (command->executionMode == Mode::ask)
        co_return targetChoice(*command, std::nullopt, context, Presentation::edit);
    // Not awaited, unlike startAndRun: the answer below is a notice, and the script's output does
    // not pass through this result.
    scripts.startExecution(*command, std::nullopt, context.conversationID, replyToMessageID(context));
    const QString title = command->displayTitle();
    co_return commandOutput(
        plainMessage(QStringList{QStringLiteral("Running %1 ...").arg(title),
                                 QStringLiteral("mode: ") + executionModeTitle(command->executionMode),
                                 runNoticeDescription(command->executionMode, context.surface)}
                         .join(QLatin1Char('\n'))),
        {}, QStringLiteral("Running ") + title, Presentation::edit);
}

} // namespace corvane
