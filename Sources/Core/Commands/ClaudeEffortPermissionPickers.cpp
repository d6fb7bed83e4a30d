/*
 * Draws the picker for one Claude setting, applies a tapped choice and clears it again. The
 * `ClaudeSetting` value picks the texts, the list of choices, the hub field and the side effect,
 * so both settings run through the same three coroutines. Opening and applying each ask for the
 * CLI's capabilities, so a tap on an older picker is checked against the list as it is at the tap.
 * Applying and clearing change a local `HubValues` and send the same value as a side effect, so
 * the redrawn hub and the setting agree.
 */
#include "Commands/ClaudeEffortPermissionPickers.h"

#include "Commands/ButtonData.h"
#include "Commands/FeatureOutputs.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// Holds the texts and button data in which the two settings differ. `member` fills it by position,
// so a field moved or added here must move in both of its lists too.
struct Member {
    QString cliOption;
    QString pickerPrefix;
    QString pickerKey;
    QString choicePrefix;
    QString clearAction;
    QString choiceToast;
    QString clearToast;
};

// Tests for effort alone, as the three helpers below do: a further `ClaudeSetting` value would
// take the permission-mode branch in all four.
Member member(ClaudeSetting setting) {
    if (setting == ClaudeSetting::effort)
        return {QStringLiteral("--effort"),
                QStringLiteral("Choose Claude effort.\nCurrent: "),
                QStringLiteral("command.agent.effortPicker"),
                QStringLiteral("agent:apply:effort:select:"),
                QStringLiteral("agent:apply:effort:clear"),
                QStringLiteral("Effort: "),
                QStringLiteral("Effort cleared")};
    return {QStringLiteral("--permission-mode"),
            QStringLiteral("Choose Claude permission mode.\nCurrent: "),
            QStringLiteral("command.agent.permissionPicker"),
            QStringLiteral("agent:apply:permission:select:"),
            QStringLiteral("agent:apply:permission:clear"),
            QStringLiteral("Permission: "),
            QStringLiteral("Permission cleared")};
}

// The result refers into `capabilities`, so the caller must keep that object alive while it uses
// the list.
const QStringList& choices(ClaudeSetting setting, const ClaudeCapabilities& capabilities) {
    return setting == ClaudeSetting::effort ? capabilities.effortChoices : capabilities.permissionModeChoices;
}

// Gives a reference into `values`, so that assigning to it or clearing it changes what the hub is
// then drawn from.
QString& field(ClaudeSetting setting, HubValues& values) {
    return setting == ClaudeSetting::effort ? values.claudeEffort : values.claudePermissionMode;
}

// An empty `value` means that no choice is set; clearClaudeSetting sends one.
BridgeSideEffect sideEffect(ClaudeSetting setting, const QString& value) {
    if (setting == ClaudeSetting::effort)
        return BridgeSideEffect::SetClaudeEffort{value};
    return BridgeSideEffect::SetClaudePermissionMode{value};
}

// The English text goes in twice: as the plain message and inside the localized text, beside its
// key and arguments.
BridgeSurfaceMessage localized(const QString& text, const QString& key, QStringList arguments) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.localizedText = BridgeLocalizedText{key, std::move(arguments), text};
    return message;
}

// Answers two cases: the CLI offers no choices when the picker opens, or a tapped value matches
// none of them. Neither carries a side effect, so the setting stays as it was.
BridgeCommandOutput unsupported(const QString& option) {
    return commandOutput(localized(QStringLiteral("The installed Claude CLI does not advertise ") + option +
                                       QStringLiteral(" support."),
                                   QStringLiteral("command.agent.unsupported"), {option}),
                         {}, QStringLiteral("Not supported"), Presentation::edit);
}

} // namespace

QCoro::Task<BridgeCommandOutput> openClaudeSettingPicker(ClaudeSetting setting,
                                                         const CommandContext& context) {
    // Tested before the capabilities are asked for, so another provider's user does not wait for
    // the Claude CLI.
    if (context.bridge.provider != AgentProvider::claude)
        co_return commandOutput(
            localized(QStringLiteral("Available only when the active provider is Claude."),
                      QStringLiteral("command.agent.claudeOnly"), {}),
            {}, QStringLiteral("Claude only"), Presentation::edit);
    const ClaudeCapabilities capabilities = co_await context.services->agents.claudeCapabilities();
    const Member names = member(setting);
    const QStringList& offered = choices(setting, capabilities);
    if (offered.isEmpty())
        co_return unsupported(names.cliOption);
    HubValues values = HubValues::from(context);
    const QString current = field(setting, values);
    BridgeSurfaceButtonRows rows;
    // One row for each choice. For effort and the choice "high" the button carries
    // "agent:apply:effort:select:high"; a choice too long for button data is carried as its short
    // key.
    for (const QString& choice : offered)
        rows.append(
            {regularButton(checkedTitle(choice, current), buttonActionID(names.choicePrefix, choice))});
    rows.append({regularButton(defaultChoiceTitle(current), names.clearAction)});
    const QString shown = displayValue(current);
    // With "high" set, the effort text ends in "Current: high" and "high" is also the one argument
    // of the localized text.
    BridgeSurfaceMessage message = localized(names.pickerPrefix + shown, names.pickerKey, {shown});
    message.keyboard = BridgeSurfaceKeyboard{withBackAndCloseRows(std::move(rows))};
    co_return commandOutput(std::move(message), {}, std::nullopt, Presentation::edit);
}

QCoro::Task<BridgeCommandOutput> applyClaudeSetting(ClaudeSetting setting, QString value,
                                                    const CommandContext& context) {
    const ClaudeCapabilities capabilities = co_await context.services->agents.claudeCapabilities();
    const Member names = member(setting);
    // Only what the installed CLI accepts is stored: an arbitrary value would make every later Claude run
    // fail on an unknown option value.
    const auto chosen = resolveButtonValue(value, choices(setting, capabilities));
    // A short key can only be turned back into its choice with the list at hand. When nothing
    // matches, the answer is given before any value or effect is made.
    if (!chosen)
        co_return unsupported(names.cliOption);
    HubValues values = HubValues::from(context);
    // The context still holds the selections from the start of the dispatch, so the new value must
    // be written here or the hub would show the old one.
    field(setting, values) = *chosen;
    const QString toast = names.choiceToast + *chosen;
    QList<BridgeSideEffect> effects{sideEffect(setting, *chosen)};
    co_return co_await renderHub(context, values, capabilities, Presentation::edit, toast, effects);
}

QCoro::Task<BridgeCommandOutput> clearClaudeSetting(ClaudeSetting setting, const CommandContext& context) {
    HubValues values = HubValues::from(context);
    // Clearing has no value to check, so no capabilities are fetched here.
    field(setting, values).clear();
    QList<BridgeSideEffect> effects{sideEffect(setting, QString())};
    co_return co_await redrawHub(context, values, member(setting).clearToast, effects);
}

} // namespace corvane
