/*
 * Turns a tap on the cancel button into side effects that the caller carries out. Nothing is
 * stopped in here, which is why the text reports a signal sent and not work that has ended.
 */
#include "Commands/ExecutionCancelFeature.h"

namespace corvane {

bool ExecutionCancelFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ExecutionCancel>(action.value);
}

QCoro::Task<CommandResult> ExecutionCancelFeature::handle(CallbackAction action, const CommandContext&) {
    if (!canHandle(action))
        co_return std::optional<BridgeCommandOutput>();
    BridgeCommandOutput output;
    output.message.text = QStringLiteral("Cancel signal sent.");
    output.sideEffects = {BridgeSideEffect::ClearPendingInput{}, BridgeSideEffect::CancelPendingApprovals{},
                          BridgeSideEffect::CancelExecutors{}};
    output.callbackToast = QStringLiteral("Cancel sent.");
    co_return output;
}

} // namespace corvane
