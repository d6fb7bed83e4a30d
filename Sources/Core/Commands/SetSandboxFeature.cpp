/*
 * Turns a sandbox choice into a confirmation that carries the chosen mode as a side effect;
 * nothing here writes the configuration itself. A command that names a mode and a button tap both
 * end in setAnswer. A command without a mode gets a picker instead, and its buttons come back
 * through the callback overload.
 */
#include "Commands/SetSandboxFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

namespace {

BridgeCommandOutput setAnswer(CodexSandboxMode mode) {
    return commandOutput(plainMessage(QStringLiteral("Sandbox mode set: ") + toString(mode)),
                         {BridgeSideEffect::SetSandbox{mode}}, std::nullopt,
                         BridgeCommandOutput::Presentation::append);
}

} // namespace

bool SetSandboxFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::SetSandbox>(command.value);
}

QCoro::Task<CommandResult> SetSandboxFeature::handle(TelegramBridgeCommand command, const CommandContext&) {
    // get_if yields null for another kind of command, so such a call ends in an empty result
    // instead of the exception std::get would throw.
    const auto* request = std::get_if<TelegramBridgeCommand::SetSandbox>(&command.value);
    if (!request)
        co_return std::optional<BridgeCommandOutput>();
    if (request->mode)
        co_return setAnswer(*request->mode);
    BridgeSurfaceButtonRows rows;
    // The button data is built from the same toString text that the confirmation shows, so the
    // text after "sandbox:" has to stay readable by whatever parses the tap.
    for (const auto mode :
         {CodexSandboxMode::readOnly, CodexSandboxMode::workspaceWrite, CodexSandboxMode::dangerFullAccess})
        rows.append({regularButton(toString(mode), QStringLiteral("sandbox:") + toString(mode))});
    BridgeSurfaceMessage message = plainMessage(QStringLiteral("Choose sandbox mode:"));
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
    co_return commandOutput(std::move(message), {}, std::nullopt, BridgeCommandOutput::Presentation::append);
}

bool SetSandboxFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::Sandbox>(action.value);
}

QCoro::Task<CommandResult> SetSandboxFeature::handle(CallbackAction action, const CommandContext&) {
    const auto* tapped = std::get_if<CallbackAction::Sandbox>(&action.value);
    if (!tapped)
        co_return std::optional<BridgeCommandOutput>();
    // Appended: the picker stays as it was.
    co_return setAnswer(tapped->mode);
}

} // namespace corvane
