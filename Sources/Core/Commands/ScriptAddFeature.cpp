/*
 * Walks a chat through registering a script, one question at a time. Buttons arrive at handle and
 * typed answers at handlePendingInput; each step answers with the next question and a pending
 * input that carries all answers so far. Once the description is given or skipped, confirmation
 * builds a draft and stores it in m_draftsByKey, the only state kept between calls. The Confirm
 * button's key then leads confirm to that draft, which is taken out and handed to the command
 * store.
 */
#include "Commands/ScriptAddFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/ScriptPanels.h"
#include "Platform/Expected.h"
#include "Projects/RemoteProjectStore.h"
#include "Scripts/CommandNames.h"
#include "Scripts/CustomCommandStore.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Mode = CustomScriptExecutionMode;
using Scope = CustomScriptScope;

// Cancels the steps before the confirmation. It needs no key, since until then there is no stored
// draft to drop.
const QString cancelFlowAction = QStringLiteral("cmd:add-cancel-flow");
const QString expiredText = QStringLiteral("Request expired.");
const QString cancelledText = QStringLiteral("Script registration cancelled.");

QString scopeTitle(Scope scope) {
    return scope == Scope::general ? QStringLiteral("General script") : QStringLiteral("Project script");
}

// Every keyboard of the flow ends in a Cancel row. The confirmation passes its own cancel action
// with the draft's key in it; the earlier steps use the default.
BridgeSurfaceKeyboard keyboard(BridgeSurfaceButtonRows rows, const QString& cancelAction = cancelFlowAction) {
    return BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), cancelAction, QStringLiteral("Cancel"))};
}

BridgeSurfaceMessage withKeyboard(const QString& text, BridgeSurfaceKeyboard keys) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.keyboard = std::move(keys);
    return message;
}

BridgeSurfaceMessage cancelOnly(const QString& text) {
    return withKeyboard(text, keyboard({}));
}

// The button data ends in the mode's text form, and the answers given so far are not in it: they
// stay in the pending input, where modeChosen picks them up.
BridgeSurfaceMessage modeChoice(const QString& text) {
    const auto modeButton = [](Mode mode) {
        return regularButton(executionModeTitle(mode), QStringLiteral("cmd:add-mode:") + toString(mode));
    };
    return withKeyboard(text, keyboard({{modeButton(Mode::app), modeButton(Mode::terminal)},
                                        {modeButton(Mode::system), modeButton(Mode::ask)}}));
}

// Sends a question together with the pending input that will receive its answer. Passing the
// current step as `next` repeats the question without losing earlier answers; passing a new step
// moves the flow on.
BridgeCommandOutput waitFor(BridgeSurfaceMessage message, PendingInput next, Presentation presentation,
                            std::optional<QString> toast = std::nullopt) {
    return commandOutput(std::move(message), {BridgeSideEffect::SetPendingInput{std::move(next)}},
                         std::move(toast), presentation);
}

// Answers a button whose step or draft is no longer there. It has no side effects, so whatever the
// chat is waiting for now stays in place.
BridgeCommandOutput expired() {
    return commandOutput(plainMessage(expiredText), {}, expiredText, Presentation::edit);
}

// A context without a project store counts as having no project selected.
std::optional<RemoteProject> selectedProject(const CommandContext& context) {
    return context.stores.projectStore ? context.stores.projectStore->selectedProject() : std::nullopt;
}

// Puts the reason above the first page of the project list and takes over that list's keyboard, so
// the user can select a project from the same message. It uses context.services without a check;
// both handlers have tested it before they get here.
BridgeCommandOutput projectMissing(const QString& lead, std::optional<QString> toast,
                                   Presentation presentation, const CommandContext& context) {
    const BridgeSurfaceMessage panel = context.services->projects.listMessage(0);
    BridgeSurfaceMessage message = plainMessage(lead + panel.text);
    message.keyboard = panel.keyboard;
    return commandOutput(std::move(message), {}, std::move(toast), presentation);
}

// Used on entering the mode step and again when the chat types text instead of tapping a button.
// In both cases the step is set as pending input, because the mode buttons work only while it is
// there.
BridgeCommandOutput askForMode(const PendingInput::CustomCommandAddExecutionMode& step, const QString& text) {
    return waitFor(modeChoice(text), step, Presentation::append);
}

// The first step: which scope the script is added to.
BridgeCommandOutput scopeChoice() {
    const auto scopeButton = [](Scope scope) {
        return regularButton(scopeTitle(scope), QStringLiteral("cmd:add-scope:") + toString(scope));
    };
    return commandOutput(withKeyboard(QStringLiteral("Choose script scope:"),
                                      keyboard({{scopeButton(Scope::general), scopeButton(Scope::project)}})),
                         {}, QStringLiteral("Add script"), Presentation::edit);
}

// The execution mode the chat chose: the description is asked for next.
BridgeCommandOutput modeChosen(Mode mode, const CommandContext& context) {
    // The button brings just the mode; scope, name and path come from the pending input. A press
    // when the chat is at another step is therefore refused: after a mode is accepted the chat
    // waits for a description, so a second tap on an old mode button gets the expired answer.
    const auto* step =
        context.pendingInput
            ? std::get_if<PendingInput::CustomCommandAddExecutionMode>(&context.pendingInput->value)
            : nullptr;
    if (!step)
        return expired();
    // Copies the earlier answers into the next step and adds the mode, so the description step
    // holds all that confirmation needs.
    return waitFor(
        withKeyboard(QStringLiteral("Execution: %1\nSend description, or tap Skip. Description is optional.")
                         .arg(executionModeTitle(mode)),
                     keyboard({{regularButton(QStringLiteral("Skip description"),
                                              QStringLiteral("cmd:add-skip-desc"))}})),
        PendingInput::CustomCommandAddDescription{step->scope, step->displayName, step->scriptPath, mode},
        Presentation::edit, executionModeTitle(mode));
}

} // namespace

// Has to agree with the branches of handle: whatever is accepted here and not matched by a branch
// there ends in the final return, which reports that script creation was cancelled. A new action
// type needs both an entry here and its own branch.
bool ScriptAddFeature::canHandle(const CallbackAction& action) const {
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            return std::is_same_v<T, CallbackAction::CustomCommandAdd> ||
                   std::is_same_v<T, CallbackAction::CustomCommandAddScope> ||
                   std::is_same_v<T, CallbackAction::CustomCommandExecutionMode> ||
                   std::is_same_v<T, CallbackAction::CustomCommandSkipDescription> ||
                   std::is_same_v<T, CallbackAction::CustomCommandConfirmRegistration> ||
                   std::is_same_v<T, CallbackAction::CustomCommandCancelRegistration> ||
                   std::is_same_v<T, CallbackAction::CustomCommandCancelFlow> ||
                   std::is_same_v<T, CallbackAction::CustomCommandCreateMissingScript> ||
                   std::is_same_v<T, CallbackAction::CustomCommandCancelMissingScript>;
        },
        action.value);
}

QCoro::Task<CommandResult> ScriptAddFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!canHandle(action) || !context.services)
        co_return std::optional<BridgeCommandOutput>();

    if (std::holds_alternative<CallbackAction::CustomCommandAdd>(action.value))
        co_return scopeChoice();

    if (const auto* scope = std::get_if<CallbackAction::CustomCommandAddScope>(&action.value)) {
        // Asked at the start so that the user does not answer every question in vain. The
        // selection can still change during the steps, so confirmation asks once more before it
        // makes a draft.
        if (scope->scope == Scope::project && !selectedProject(context))
            co_return projectMissing(QStringLiteral("Select a project before adding a project script.\n\n"),
                                     QStringLiteral("Select a project first."), Presentation::edit, context);
        // The lower-cased title completes the sentence, as in "Send display name for the project
        // script."; the toast shows the title as it is.
        co_return waitFor(
            cancelOnly(QStringLiteral("Send display name for the %1.\nSend /cancel or tap Cancel to stop.")
                           .arg(scopeTitle(scope->scope).toLower())),
            PendingInput::CustomCommandAddDisplayName{scope->scope}, Presentation::edit,
            scopeTitle(scope->scope));
    }

    if (const auto* mode = std::get_if<CallbackAction::CustomCommandExecutionMode>(&action.value))
        co_return modeChosen(mode->mode, context);

    if (std::holds_alternative<CallbackAction::CustomCommandSkipDescription>(action.value)) {
        const auto* step =
            context.pendingInput
                ? std::get_if<PendingInput::CustomCommandAddDescription>(&context.pendingInput->value)
                : nullptr;
        // The Skip button carries no answers of its own, so without the description step in the
        // pending input there is nothing to confirm.
        if (!step)
            co_return expired();
        BridgeCommandOutput output =
            confirmation(step->scope, step->displayName, step->scriptPath, std::nullopt, step->executionMode,
                         QStringLiteral("Skipped"), Presentation::edit, context);
        // Skipping answers the description step: the chat's next message is a prompt again, not a
        // description that would make a second confirmation.
        output.sideEffects.append(BridgeSideEffect::ClearPendingInput{});
        co_return output;
    }

    if (const auto* confirmAction =
            std::get_if<CallbackAction::CustomCommandConfirmRegistration>(&action.value)) {
        auto confirming = confirm(confirmAction->key, context);
        co_return co_await std::move(confirming);
    }

    // A draft is dropped only from the chat it was made in. For an unknown key or one from another
    // chat the drafts stay as they are, and this chat's pending input is cleared all the same.
    if (const auto* cancel = std::get_if<CallbackAction::CustomCommandCancelRegistration>(&action.value)) {
        if (const auto draft = m_draftsByKey.constFind(cancel->key);
            draft != m_draftsByKey.cend() && draft->chatID == context.conversationID)
            m_draftsByKey.erase(draft);
        co_return commandOutput(plainMessage(cancelledText), {BridgeSideEffect::ClearPendingInput{}},
                                QStringLiteral("Cancelled"), Presentation::edit);
    }

    // Before the confirmation the pending input holds all the answers, so clearing it drops the
    // whole registration.
    if (std::holds_alternative<CallbackAction::CustomCommandCancelFlow>(action.value))
        co_return commandOutput(plainMessage(cancelledText), {BridgeSideEffect::ClearPendingInput{}},
                                QStringLiteral("Cancelled"), Presentation::edit);

    // The script-creation actions: nothing offers them and nothing is kept under their keys.
    if (std::holds_alternative<CallbackAction::CustomCommandCreateMissingScript>(action.value))
        co_return commandOutput(BridgeSurfaceMessage(), {}, expiredText, Presentation::append);
    co_return commandOutput(plainMessage(QStringLiteral("Script creation cancelled.")), {},
                            QStringLiteral("Cancelled"), Presentation::append);
}

// Takes the typed answers, trimmed at both ends. A refused name or path sets the same step again,
// so the user repeats that one answer and keeps the earlier ones.
QCoro::Task<CommandResult> ScriptAddFeature::handlePendingInput(PendingInput pending, QString text,
                                                                const CommandContext& context) {
    if (!context.services)
        co_return std::optional<BridgeCommandOutput>();
    const QString reply = text.trimmed();

    if (const auto* step = std::get_if<PendingInput::CustomCommandAddDisplayName>(&pending.value)) {
        if (reply.isEmpty())
            co_return waitFor(cancelOnly(QStringLiteral("Display name is empty. Send display name.")), *step,
                              Presentation::append);
        if (const auto valid = validateCommandDisplayName(reply); !valid)
            co_return waitFor(
                cancelOnly(QStringLiteral("Invalid display name: ") + valid.error().description() +
                           QStringLiteral("\nChoose a name that can become a slash command, e.g. "
                                          "Deploy Build -> /deploy_build.")),
                *step, Presentation::append);
        co_return waitFor(cancelOnly(QStringLiteral(
                              "Send script path, e.g. scripts/deploy.sh or ~/.corvane/scripts/deploy.sh.")),
                          PendingInput::CustomCommandAddScriptPath{step->scope, reply},
                          Presentation::summarizeThenAppend);
    }

    if (const auto* step = std::get_if<PendingInput::CustomCommandAddScriptPath>(&pending.value)) {
        if (reply.isEmpty())
            co_return waitFor(cancelOnly(QStringLiteral(
                                  "Script path is empty. Send absolute, ~, or project-relative path.")),
                              *step, Presentation::append);
        // The normalized path serves only as a check here. The step keeps the path as typed, and
        // confirmation normalizes it again for the draft.
        if (const auto path = normalizeScriptPath(reply); !path)
            co_return waitFor(
                cancelOnly(QStringLiteral("Invalid script path: ") + path.error().description()), *step,
                Presentation::append);
        co_return askForMode(
            PendingInput::CustomCommandAddExecutionMode{step->scope, step->displayName, reply},
            QStringLiteral(
                "Choose execution mode:\nApp executes: shows interactive prompts as chat bubbles and returns "
                "the result.\nTerminal tab: opens a visible PTY in the app Terminal tab.\nSystem executes: "
                "the system service manager runs it after 0.5s and writes output to log files.\nAsk when "
                "running: lets you choose one of these targets each time."));
    }

    // A mode cannot be typed: the text is ignored, and the buttons are shown again for the same
    // step.
    if (const auto* step = std::get_if<PendingInput::CustomCommandAddExecutionMode>(&pending.value))
        co_return askForMode(
            *step, QStringLiteral("Tap App executes, Terminal tab, System executes, or Ask when running."));

    if (const auto* step = std::get_if<PendingInput::CustomCommandAddDescription>(&pending.value)) {
        // A lone "-" means no description, the same as the Skip button. An empty reply is kept as
        // an empty description, which confirmation and the saved message treat like a missing one
        // in their text.
        const std::optional<QString> description =
            reply == QLatin1String("-") ? std::nullopt : std::optional<QString>(reply);
        co_return confirmation(step->scope, step->displayName, step->scriptPath, description,
                               step->executionMode, std::nullopt, Presentation::append, context);
    }
    // The pending input belongs to none of this flow's steps, so the result is empty.
    co_return std::optional<BridgeCommandOutput>();
}

// Nothing is saved to the command store here: the result is a draft under a new key and a message
// with its two buttons. Callers differ only in how the description was given, and in the toast and
// presentation that go with it.
BridgeCommandOutput ScriptAddFeature::confirmation(CustomScriptScope scope, const QString& displayName,
                                                   const QString& scriptPath,
                                                   const std::optional<QString>& description,
                                                   CustomScriptExecutionMode mode,
                                                   std::optional<QString> toast, Presentation presentation,
                                                   const CommandContext& context) {
    const auto path = normalizeScriptPath(scriptPath);
    // The command name is worked out only from a path that normalized; otherwise the path's error
    // is carried on. One check of `name` therefore covers both failures, and `*path` may be read
    // after it.
    const auto name = andThen(
        path, [&](const QString& normalized) { return suggestedCommandName(displayName, normalized); });
    if (!name)
        return commandOutput(
            plainMessage(QStringLiteral("Invalid script registration: ") + name.error().description()), {},
            std::move(toast), presentation);
    // The values follow the order in which ScriptDraft declares its fields. The two empty ones are
    // the project's id and name, which stay empty for a general script.
    ScriptDraft draft{context.conversationID, scope, std::nullopt, std::nullopt, *name,
                      displayName.trimmed(),  *path, description,  mode};
    // The project is fixed now, not at the Confirm press: if the user selects another project in
    // between, the script is still saved to the one named in the message.
    if (scope == Scope::project) {
        const auto project = selectedProject(context);
        if (!project)
            return projectMissing(QStringLiteral("Select a project before saving a project script.\n\n"),
                                  std::move(toast), presentation, context);
        draft.projectID = project->id;
        draft.projectName = project->name;
    }
    // A fresh key for each confirmation ties its buttons to its own draft, so an older
    // confirmation in the chat cannot save the answers of a newer one. The key is 32 upper-case
    // hexadecimal digits without separators.
    const QString key = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    // With no description, or an empty one, the line shows the script path instead. That is for
    // display only; the draft keeps the description as given.
    QStringList lines{QStringLiteral("Confirm script registration:"),
                      QStringLiteral("scope: ") + scopeTitle(scope),
                      QStringLiteral("display: ") + draft.displayName,
                      QStringLiteral("slash command: /") + draft.commandName,
                      QStringLiteral("script: ") + draft.scriptPath,
                      QStringLiteral("description: ") +
                          (description && !description->isEmpty() ? *description : draft.scriptPath),
                      QStringLiteral("execution: ") + executionModeTitle(mode)};
    if (draft.projectName)
        lines.append(QStringLiteral("project: ") + *draft.projectName);
    // The draft is moved away here, so the message lines have to be complete before this.
    m_draftsByKey.insert(key, std::move(draft));
    return commandOutput(withKeyboard(lines.join(QLatin1Char('\n')),
                                      keyboard({{regularButton(QStringLiteral("Confirm"),
                                                               QStringLiteral("cmd:add-confirm:") + key)}},
                                               QStringLiteral("cmd:add-cancel:") + key)),
                         {}, std::move(toast), presentation);
}

// Saves the draft under the key and reports the result. The key is taken by value so that the
// coroutine owns it.
QCoro::Task<BridgeCommandOutput> ScriptAddFeature::confirm(QString key, const CommandContext& context) {
    const auto found = m_draftsByKey.constFind(key);
    // A key typed into another chat's button data must not save this chat's registration.
    if (found == m_draftsByKey.cend() || found->chatID != context.conversationID)
        co_return expired();
    // The draft is copied and removed before the wait below. A second tap on Confirm while the
    // save is running then finds no draft and gets the expired answer instead of adding the script
    // twice. It is also gone if the save fails, so a new attempt starts from the beginning.
    const ScriptDraft draft = *found;
    m_draftsByKey.erase(found);
    if (!context.stores.commandStore)
        co_return commandOutput(
            plainMessage(
                QStringLiteral("Failed to save script: ") +
                CustomCommandStoreError{CustomCommandStoreError::Code::commandNotFound}.description()),
            {}, QStringLiteral("Save failed."), Presentation::edit);
    auto adding =
        context.stores.commandStore->addCommand(draft.commandName, draft.displayName, draft.scriptPath,
                                                draft.description, draft.executionMode, draft.projectID);
    // The lines after this wait use only `draft` and `stored`, which live in the coroutine's
    // frame. The hash may have changed by then, so an iterator into it must not be kept across the
    // wait.
    const auto stored = co_await std::move(adding);
    if (!stored)
        co_return commandOutput(
            plainMessage(QStringLiteral("Failed to save script: ") + stored.error().description()), {},
            QStringLiteral("Save failed."), Presentation::edit);
    // Name, title, path and mode are reported as the store returned them. Scope and project name
    // come from the draft.
    QStringList lines{QStringLiteral("Script saved."),
                      QStringLiteral("scope: ") + scopeTitle(draft.scope),
                      QStringLiteral("display: ") + stored->displayTitle(),
                      QStringLiteral("slash command: /") + stored->name,
                      QStringLiteral("script: ") + stored->scriptPath,
                      QStringLiteral("execution: ") + executionModeTitle(stored->executionMode)};
    // Unlike the confirmation, a missing description gets no line at all here.
    if (stored->description && !stored->description->isEmpty())
        lines.append(QStringLiteral("description: ") + *stored->description);
    if (draft.projectName)
        lines.append(QStringLiteral("project: ") + *draft.projectName);
    co_return commandOutput(plainMessage(lines.join(QLatin1Char('\n'))),
                            {BridgeSideEffect::ClearPendingInput{}}, QStringLiteral("Saved"),
                            Presentation::edit);
}

} // namespace corvane
