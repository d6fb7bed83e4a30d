/*
 * Builds the settings hub as a block of text lines with matching buttons. renderHub draws the
 * settings from HubValues rather than from the configuration, which lets a caller show a change
 * that is still on its way as a side effect. redrawHub is the short way in for such callers: it
 * fetches the Claude capabilities and then edits the message. The title line is filled in last,
 * because the provider's name and version are known only after further awaits.
 */
#include "Commands/AgentSettingsHub.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/ProviderSettingsCommands.h"

namespace corvane {

namespace {

// Only the value is a localized argument, since the label belongs to the key. Label "Sandbox" and
// value "x" give the title "Sandbox: x" with "x" as the single argument.
BridgeSurfaceButton settingButton(const QString& label, const QString& value, const QString& actionID,
                                  const QString& key) {
    BridgeSurfaceButton button = regularButton(label + QStringLiteral(": ") + value, actionID);
    button.localizedTitle = BridgeLocalizedText{key, {value}, button.title};
    return button;
}

} // namespace

HubValues HubValues::from(const CommandContext& context) {
    // Filled by position, so the order must follow the fields of HubValues. Model and reasoning
    // effort are neighbouring strings, as are the two Claude settings, and swapping either pair
    // would still compile.
    return HubValues{
        context.bridge.provider, context.config.model,        context.config.codexReasoningEffort,
        context.config.sandbox,  context.config.claudeEffort, context.config.claudePermissionMode};
}

BridgeSurfaceButtonRows withBackAndCloseRows(BridgeSurfaceButtonRows rows) {
    // Back has the cancel role too, so a filter that drops cancel buttons has to run before these
    // rows are added.
    rows.append({BridgeSurfaceButton{QStringLiteral("< Back"), QStringLiteral("agent:hub"),
                                     BridgeSurfaceButton::Role::cancel, std::nullopt}});
    return appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Close"));
}

QCoro::Task<BridgeCommandOutput> renderHub(const CommandContext& context, HubValues values,
                                           ClaudeCapabilities capabilities,
                                           BridgeCommandOutput::Presentation presentation,
                                           std::optional<QString> toast,
                                           QList<BridgeSideEffect> sideEffects) {
    const QString model = displayValue(values.model);
    QString providerTitle = displayName(values.provider);
    // The empty first entry keeps the place of the title, and the provider stands at index 1. Both
    // are overwritten by index further down, so new lines belong after them.
    QStringList lines{QString(), QStringLiteral("Provider: ") + providerTitle,
                      QStringLiteral("Model: ") + model};
    BridgeSurfaceButtonRows rows{
        {settingButton(QStringLiteral("Model"), model, QStringLiteral("agent:open:model"),
                       QStringLiteral("command.agent.button.model"))}};
    // Follows the provider in the values, which may be one just chosen and not yet active on the
    // bridge. A provider that is neither Codex nor Claude gets the Model row alone.
    if (values.provider == AgentProvider::codex) {
        const QString reasoning = displayValue(values.codexReasoningEffort);
        const QString sandbox = toString(values.sandbox);
        rows.append(
            {settingButton(QStringLiteral("Reasoning"), reasoning, QStringLiteral("agent:open:reasoning"),
                           QStringLiteral("command.agent.button.reasoning"))});
        rows.append({settingButton(QStringLiteral("Sandbox"), sandbox, QStringLiteral("agent:open:sandbox"),
                                   QStringLiteral("command.agent.button.sandbox"))});
        lines << QStringLiteral("Reasoning: ") + reasoning << QStringLiteral("Sandbox: ") + sandbox;
    } else if (values.provider == AgentProvider::claude) {
        // With no choices on offer, both the button and its line are left out, so the hub does not
        // lead to an empty picker. Permission below works the same way.
        if (!capabilities.effortChoices.isEmpty()) {
            const QString effort = displayValue(values.claudeEffort);
            rows.append(
                {settingButton(QStringLiteral("Effort"), effort, QStringLiteral("agent:open:claude-effort"),
                               QStringLiteral("command.agent.button.effort"))});
            lines << QStringLiteral("Effort: ") + effort;
        }
        if (!capabilities.permissionModeChoices.isEmpty()) {
            const QString permission = displayValue(values.claudePermissionMode);
            rows.append({settingButton(QStringLiteral("Permission"), permission,
                                       QStringLiteral("agent:open:claude-permission"),
                                       QStringLiteral("command.agent.button.permission"))});
            lines << QStringLiteral("Permission: ") + permission;
        }
    }
    // Runs after the agent's own settings so that the command rows come below them and above
    // Close.
    if (context.bridge.customProviderID) {
        const auto set = co_await providerSettingsCommands(context, SettingsCommandProbePolicy::whenEmpty);
        appendSettingsCommandRows(rows, set);
        // The chosen CLI answers the prompts, whichever agent it builds on.
        providerTitle = set.name;
        lines[1] = QStringLiteral("Provider: ") + providerTitle;
    }
    // Put together only now because the block above may have replaced the provider's name.
    QString title = QStringLiteral("Agent settings — ") + providerTitle;
    if (values.provider == AgentProvider::claude) {
        const QString version = co_await context.services->agents.claudeVersion();
        // An unknown version comes back empty and leaves the title without a suffix.
        if (!version.isEmpty())
            title += QStringLiteral(" · v") + version;
    }
    lines[0] = title;

    BridgeSurfaceMessage message = plainMessage(lines.join(QLatin1Char('\n')));
    // The lines vary with provider and capabilities, so the finished text is passed whole as the
    // one argument.
    message.localizedText =
        BridgeLocalizedText{QStringLiteral("command.agent.hub.summary"), {message.text}, message.text};
    // Only Close is added: the hub is where Back leads.
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
    co_return commandOutput(std::move(message), std::move(sideEffects), std::move(toast), presentation);
}

// The caller changes the values beforehand; toast and side effects travel through to the output as
// they are.
QCoro::Task<BridgeCommandOutput> redrawHub(const CommandContext& context, HubValues values, QString toast,
                                           QList<BridgeSideEffect> sideEffects) {
    const ClaudeCapabilities capabilities = co_await context.services->agents.claudeCapabilities();
    co_return co_await renderHub(context, std::move(values), capabilities,
                                 BridgeCommandOutput::Presentation::edit, std::move(toast),
                                 std::move(sideEffects));
}

} // namespace corvane
