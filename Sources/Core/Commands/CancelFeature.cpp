#include "Commands/CancelFeature.h"

#include "Vocabulary/AgentProvider.h"

namespace corvane {

bool CancelFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Cancel>(command.value);
}

QCoro::Task<CommandResult> CancelFeature::handle(TelegramBridgeCommand command,
                                                 const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    BridgeCommandOutput output;
    output.message.text = displayName(context.bridge.provider) + QStringLiteral(" cancel signal sent.");
    output.sideEffects = {BridgeSideEffect::ClearPendingInput{}, BridgeSideEffect::CancelPendingApprovals{},
                          BridgeSideEffect::CancelExecutors{}};
    co_return output;
}

} // namespace corvane
