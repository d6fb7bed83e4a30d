/*
 * Draws the agent settings panels and turns the buttons tapped on them into changes. A typed
 * command appends a fresh hub; a tapped button either opens a picker, which is edited into the
 * place of the hub, or applies a choice. The model, reasoning and sandbox choices change a local
 * HubValues copy and hand the matching side effect to redrawHub, so the panel and the effect leave
 * in one output. Claude's effort and permission steps and the provider's settings commands are
 * passed on to their own functions.
 */
#include "Commands/AgentSettingsFeature.h"

#include "Commands/AgentSettingsHub.h"
#include "Commands/ClaudeEffortPermissionPickers.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/ProviderSettingsCommands.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;
using A = CallbackAction;

// Carries the same text twice: as the message's own and as the last field of the localized form.
// The arguments repeat values already joined into the text, so a caller has to keep the two in
// step.
BridgeSurfaceMessage localized(const QString& text, const QString& key, QStringList arguments = {}) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.localizedText = BridgeLocalizedText{key, std::move(arguments), text};
    return message;
}

// A reasoning or sandbox button can be tapped on an old hub message after the bridge has moved to
// another provider. The picker then answers with this text instead of choices that would not
// apply.
BridgeCommandOutput codexOnly() {
    return commandOutput(localized(QStringLiteral("Available only when the active provider is Codex."),
                                   QStringLiteral("command.agent.codexOnly")),
                         {}, QStringLiteral("Codex only"), Presentation::edit);
}

// The model panel's buttons as the hub's: its numbered entries, Default and Manual input apply through
// the hub; its own closing row gives way to the hub's back and close rows.
BridgeSurfaceButtonRows agentModelPickerRows(const std::optional<BridgeSurfaceKeyboard>& keyboard) {
    // A panel without a keyboard gives no rows; the caller still adds Back and Close, so the user
    // is not stuck on it.
    BridgeSurfaceButtonRows rows;
    if (!keyboard)
        return rows;
    const QString select = QStringLiteral("model:select:");
    for (const auto& row : keyboard->rows) {
        QList<BridgeSurfaceButton> kept;
        // Taken by value because the action ID and title are changed below while the panel's own
        // rows are const.
        for (BridgeSurfaceButton button : row) {
            // Goes by role, not by action ID, so every cancel button of the panel is dropped
            // wherever it stands. It has to run before withBackAndCloseRows, whose Back button has
            // the same role.
            if (button.role == BridgeSurfaceButton::Role::cancel)
                continue;
            // Only the prefix is swapped and the rest is kept: "model:select:3" becomes
            // "agent:apply:model:select:3". An ID that matches none of the three cases passes
            // through unchanged.
            if (button.actionID.startsWith(select))
                button.actionID =
                    QStringLiteral("agent:apply:model:select:") + button.actionID.mid(select.size());
            else if (button.actionID == QLatin1String("model:clear"))
                button.actionID = QStringLiteral("agent:apply:model:clear");
            else if (button.actionID == QLatin1String("model:manual"))
                button.actionID = QStringLiteral("agent:apply:model:manual");
            // Leaves the plain title as the only label of each kept button.
            button.localizedTitle.reset();
            kept.append(button);
        }
        // A row that held nothing but cancel buttons is empty by now and would otherwise be sent
        // as a row without buttons.
        if (!kept.isEmpty())
            rows.append(kept);
    }
    return rows;
}

// Takes over only the text and the rewritten buttons of the panel; its other fields, such as a
// localized text, are left behind.
BridgeCommandOutput modelPicker(const CommandContext& context) {
    const BridgeSurfaceMessage panel = context.services->models.pickerMessage(context.conversationID);
    BridgeSurfaceMessage message = plainMessage(panel.text);
    message.keyboard = BridgeSurfaceKeyboard{withBackAndCloseRows(agentModelPickerRows(panel.keyboard))};
    return commandOutput(std::move(message), {}, std::nullopt, Presentation::edit);
}

// The provider is checked on the bridge, while the values only supply the effort to mark as
// current.
BridgeCommandOutput reasoningPicker(const CommandContext& context, const HubValues& values) {
    if (context.bridge.provider != AgentProvider::codex)
        return codexOnly();
    // May be empty: that is the cleared state, which the Default button below brings back.
    const QString current = values.codexReasoningEffort;
    BridgeSurfaceButtonRows rows;
    // The word from toString is used both for the label and for the end of the action ID, so
    // changing it also changes what a tap sends back.
    for (const auto effort :
         {CodexReasoningEffort::minimal, CodexReasoningEffort::low, CodexReasoningEffort::medium,
          CodexReasoningEffort::high, CodexReasoningEffort::xhigh})
        rows.append({regularButton(checkedTitle(toString(effort), current),
                                   QStringLiteral("agent:apply:reasoning:select:") + toString(effort))});
    rows.append({regularButton(defaultChoiceTitle(current), QStringLiteral("agent:apply:reasoning:clear"))});
    const QString shown = displayValue(current);
    BridgeSurfaceMessage message =
        localized(QStringLiteral("Choose Codex reasoning effort.\nCurrent: ") + shown,
                  QStringLiteral("command.agent.reasoningPicker"), {shown});
    message.keyboard = BridgeSurfaceKeyboard{withBackAndCloseRows(std::move(rows))};
    return commandOutput(std::move(message), {}, std::nullopt, Presentation::edit);
}

// Has no Default row, unlike the reasoning picker: the sandbox is an enum that holds one of its
// modes at all times, so there is no empty state to return to.
BridgeCommandOutput sandboxPicker(const CommandContext& context, const HubValues& values) {
    if (context.bridge.provider != AgentProvider::codex)
        return codexOnly();
    const QString current = toString(values.sandbox);
    BridgeSurfaceButtonRows rows;
    for (const auto mode :
         {CodexSandboxMode::readOnly, CodexSandboxMode::workspaceWrite, CodexSandboxMode::dangerFullAccess})
        rows.append({regularButton(checkedTitle(toString(mode), current),
                                   QStringLiteral("agent:apply:sandbox:") + toString(mode))});
    BridgeSurfaceMessage message = localized(QStringLiteral("Choose sandbox mode.\nCurrent: ") + current,
                                             QStringLiteral("command.agent.sandboxPicker"), {current});
    message.keyboard = BridgeSurfaceKeyboard{withBackAndCloseRows(std::move(rows))};
    return commandOutput(std::move(message), {}, std::nullopt, Presentation::edit);
}

// The text only asks for the id. The SetPendingInput effect sent along with it is what records
// that a model id is awaited, so the two must stay together. The empty row list leaves just Back
// and Close on the panel.
BridgeCommandOutput manualModelEntry() {
    BridgeSurfaceMessage message = localized(QStringLiteral("Send a model id. Send '-' to clear."),
                                             QStringLiteral("command.agent.modelManual"));
    message.keyboard = BridgeSurfaceKeyboard{withBackAndCloseRows({})};
    return commandOutput(std::move(message),
                         {BridgeSideEffect::SetPendingInput{PendingInput(PendingInput::SetModel{})}},
                         QStringLiteral("Send model id"), Presentation::edit);
}

// The button carries a number, not a model id, so the number is looked up again in the selection
// kept for this conversation. When that gives nothing, the user is told the list has expired and
// no effect is sent.
QCoro::Task<BridgeCommandOutput> applyListedModel(qint64 index, const CommandContext& context,
                                                  HubValues values) {
    const auto chosen = context.services->models.selection(context.conversationID, index);
    if (!chosen)
        co_return modelListExpired();
    // Takes the chosen provider as well as the one still active on the bridge, because a listed
    // model may belong to a different provider than the current one.
    QList<BridgeSideEffect> effects =
        modelChoiceEffects(chosen->provider, chosen->modelID, context.bridge.provider);
    // renderHub picks its rows by this provider. With the bridge on Claude and a Codex model
    // chosen, the redrawn hub already has the Reasoning and Sandbox rows.
    values.provider = chosen->provider;
    values.model = chosen->modelID;
    const QString text0 = QStringLiteral("Model: ");
    co_return co_await redrawHub(context, std::move(values), text0 + chosen->modelID, std::move(effects));
}

} // namespace

bool AgentSettingsFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::AgentSettings>(command.value);
}

// An empty optional means the command was not handled here. The context is a reference used after
// a suspension, so the caller must keep it alive until the task is done.
QCoro::Task<CommandResult> AgentSettingsFeature::handle(TelegramBridgeCommand command,
                                                        const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    const ClaudeCapabilities capabilities = co_await context.services->agents.claudeCapabilities();
    co_return co_await renderHub(context, HubValues::from(context), capabilities, Presentation::append,
                                 std::nullopt, QList<BridgeSideEffect>());
}

// Decided by type alone, without looking at the payload. The list has to match the branches of the
// callback handle below: a type added only here would reach its end and come back as not handled.
bool AgentSettingsFeature::canHandle(const CallbackAction& action) const {
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            return std::is_same_v<T, A::AgentSettingsHub> || std::is_same_v<T, A::AgentOpenModelPicker> ||
                   std::is_same_v<T, A::AgentOpenReasoningPicker> ||
                   std::is_same_v<T, A::AgentOpenSandboxPicker> ||
                   std::is_same_v<T, A::AgentApplyModelSelect> ||
                   std::is_same_v<T, A::AgentApplyModelClear> ||
                   std::is_same_v<T, A::AgentApplyModelManual> ||
                   std::is_same_v<T, A::AgentApplyReasoningSelect> ||
                   std::is_same_v<T, A::AgentApplyReasoningClear> ||
                   std::is_same_v<T, A::AgentApplySandbox> ||
                   std::is_same_v<T, A::AgentOpenClaudeEffortPicker> ||
                   std::is_same_v<T, A::AgentOpenClaudePermissionPicker> ||
                   std::is_same_v<T, A::AgentApplyEffortSelect> ||
                   std::is_same_v<T, A::AgentApplyEffortClear> ||
                   std::is_same_v<T, A::AgentApplyPermissionSelect> ||
                   std::is_same_v<T, A::AgentApplyPermissionClear> ||
                   std::is_same_v<T, A::AgentRunSettingsCommand> ||
                   std::is_same_v<T, A::AgentRefreshSettingsCommands>;
        },
        action.value);
}

// The action is taken by value, so it lives in the coroutine frame and the pointers from get_if
// stay valid across every co_await. The context is only referenced and must outlive the task.
QCoro::Task<CommandResult> AgentSettingsFeature::handle(CallbackAction action,
                                                        const CommandContext& context) {
    // A copy of the current settings. The apply branches change it so that the hub shows the new
    // value before the configuration holds it.
    HubValues values = HubValues::from(context);
    const auto& value = action.value;
    // Edits the message, where the typed command appends one, so Back from a picker turns the same
    // message into the hub again.
    if (std::holds_alternative<A::AgentSettingsHub>(value)) {
        const ClaudeCapabilities capabilities = co_await context.services->agents.claudeCapabilities();
        co_return co_await renderHub(context, values, capabilities, Presentation::edit, std::nullopt,
                                     QList<BridgeSideEffect>());
    }
    if (std::holds_alternative<A::AgentOpenModelPicker>(value))
        co_return modelPicker(context);
    if (const auto* select = std::get_if<A::AgentApplyModelSelect>(&value))
        co_return co_await applyListedModel(select->index, context, values);
    if (std::holds_alternative<A::AgentApplyModelClear>(value)) {
        // The empty string stands for "no model set" both in the drawn copy and in the side
        // effect, so the two agree.
        values.model.clear();
        const QString text0 = QStringLiteral("Model cleared");
        QList<BridgeSideEffect> effects{BridgeSideEffect::SetModel{QString()}};

        co_return co_await redrawHub(context, values, text0, effects);
    }
    if (std::holds_alternative<A::AgentApplyModelManual>(value))
        co_return manualModelEntry();
    if (std::holds_alternative<A::AgentOpenReasoningPicker>(value))
        co_return reasoningPicker(context, values);
    if (const auto* select = std::get_if<A::AgentApplyReasoningSelect>(&value)) {
        // The effort is kept as text here, and the same string goes into the hub, the side effect
        // and the toast.
        values.codexReasoningEffort = toString(select->effort);
        const QString text0 = QStringLiteral("Reasoning: ");
        QList<BridgeSideEffect> effects{
            BridgeSideEffect::SetCodexReasoningEffort{values.codexReasoningEffort}};

        co_return co_await redrawHub(context, values, text0 + values.codexReasoningEffort, effects);
    }
    if (std::holds_alternative<A::AgentApplyReasoningClear>(value)) {
        // Cleared the same way as the model: an empty string in the copy and in the effect.
        values.codexReasoningEffort.clear();
        const QString text0 = QStringLiteral("Reasoning cleared");
        QList<BridgeSideEffect> effects{BridgeSideEffect::SetCodexReasoningEffort{QString()}};

        co_return co_await redrawHub(context, values, text0, effects);
    }
    if (std::holds_alternative<A::AgentOpenSandboxPicker>(value))
        co_return sandboxPicker(context, values);
    if (const auto* apply = std::get_if<A::AgentApplySandbox>(&value)) {
        // The effect carries the enum itself; its text form is needed only for the toast.
        values.sandbox = apply->mode;
        const QString text0 = QStringLiteral("Sandbox: ");
        QList<BridgeSideEffect> effects{BridgeSideEffect::SetSandbox{apply->mode}};

        co_return co_await redrawHub(context, values, text0 + toString(apply->mode), effects);
    }
    // The Claude steps get the context but not the local values, so a change made to that copy
    // would not reach them.
    if (std::holds_alternative<A::AgentOpenClaudeEffortPicker>(value))
        co_return co_await openClaudeSettingPicker(ClaudeSetting::effort, context);
    if (std::holds_alternative<A::AgentOpenClaudePermissionPicker>(value))
        co_return co_await openClaudeSettingPicker(ClaudeSetting::permissionMode, context);
    if (const auto* select = std::get_if<A::AgentApplyEffortSelect>(&value))
        co_return co_await applyClaudeSetting(ClaudeSetting::effort, select->effort, context);
    if (const auto* select = std::get_if<A::AgentApplyPermissionSelect>(&value))
        co_return co_await applyClaudeSetting(ClaudeSetting::permissionMode, select->permissionMode, context);
    if (std::holds_alternative<A::AgentApplyEffortClear>(value))
        co_return co_await clearClaudeSetting(ClaudeSetting::effort, context);
    if (std::holds_alternative<A::AgentApplyPermissionClear>(value))
        co_return co_await clearClaudeSetting(ClaudeSetting::permissionMode, context);
    if (const auto* run = std::get_if<A::AgentRunSettingsCommand>(&value))
        co_return co_await runSettingsCommand(run->index, context);
    if (std::holds_alternative<A::AgentRefreshSettingsCommands>(value))
        co_return co_await refreshSettingsCommands(context);
    // Reached only by an action that canHandle rejects. The empty optional says "not mine", which
    // differs from an output with nothing in it.
    co_return std::optional<BridgeCommandOutput>();
}

} // namespace corvane
