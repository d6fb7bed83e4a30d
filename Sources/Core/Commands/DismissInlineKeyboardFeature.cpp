/*
 * Answers the tap that closes a panel by sending the tapped message back as bare text, dropping
 * the pending input and showing a short toast.
 */
#include "Commands/DismissInlineKeyboardFeature.h"

#include "Telegram/TelegramWireTypes.h"

namespace corvane {

bool DismissInlineKeyboardFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::DismissInlineKeyboard>(action.value);
}

QCoro::Task<CommandResult> DismissInlineKeyboardFeature::handle(CallbackAction action,
                                                                const CommandContext& context) {
    if (!canHandle(action))
        co_return std::optional<BridgeCommandOutput>();
    BridgeCommandOutput output;
    if (context.surface != BridgeCommandSurface::app && context.inboundMessage) {
        const TelegramMessage& tapped = *context.inboundMessage;
        // A message without text falls back to its caption, or to an empty string when it has
        // neither. No keyboard is set, so the edit leaves the message without buttons.
        output.message.text =
            tapped.text ? tapped.text->trimmed() : tapped.caption.value_or(QString()).trimmed();
    }
    output.sideEffects = {BridgeSideEffect::ClearPendingInput{}};
    output.callbackToast = QStringLiteral("Closed");
    output.presentation = BridgeCommandOutput::Presentation::edit;
    co_return output;
}

} // namespace corvane
