#include "Commands/CancelFeature.h"

#include "CustomProviders/CustomProviderStore.h"

namespace corvane {

bool CancelFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Cancel>(command.value);
}

QCoro::Task<CommandResult> CancelFeature::handle(TelegramBridgeCommand command,
                                                 const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    const auto& selected = context.bridge.customProviderID;
    const auto* store = context.stores.customProviderStore;
    // The agent a run under way was started with, whichever is picked since; the picked one otherwise.
    const auto running = context.services && context.services->ask.runningAgentName
                             ? context.services->ask.runningAgentName()
                             : std::nullopt;
    BridgeCommandOutput output;
    output.message.text =
        running.value_or(runningAgentName(context.bridge.provider,
                                          selected && store ? store->provider(*selected) : std::nullopt)) +
        QStringLiteral(" cancel signal sent.");
    output.sideEffects = {BridgeSideEffect::ClearPendingInput{}, BridgeSideEffect::CancelPendingApprovals{},
                          BridgeSideEffect::CancelExecutors{}};
    co_return output;
}

} // namespace corvane
