#include "Commands/RetryDangerFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

bool RetryDangerFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ExecutionRetryDanger>(action.value);
}

QCoro::Task<CommandResult> RetryDangerFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!canHandle(action) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto services = context.services; // kept alive across the run
    const auto last = services->ask.lastAskContext(context.conversationID);
    // The button stays under an old reply while newer prompts run: bypassing the sandbox for whatever
    // prompt came last would run something the user never saw refused.
    if (!last || !last->blocked)
        co_return commandOutput({}, {}, QStringLiteral("No recent prompt."),
                                BridgeCommandOutput::Presentation::append);
    BridgeSurfaceMessage reply =
        co_await services->ask.execute(last->prompt, context.conversationID, last->replyContext, true,
                                       BridgeSurfaceEvent::Origin::automation, false);
    co_return commandOutput(std::move(reply), {}, QStringLiteral("Retrying with dangerous bypass..."),
                            BridgeCommandOutput::Presentation::append);
}

} // namespace corvane
