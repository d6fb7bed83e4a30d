#include "Commands/CancelFeature.h"

#include "CustomProviders/CustomProviderStore.h"

namespace corvane {

namespace {

QString pickedAgentName(const CommandContext& context) {
    const auto& selected = context.bridge.customProviderID;
    const auto* store = context.stores.customProviderStore;
    return runningAgentName(context.bridge.provider,
                            selected && store ? store->provider(*selected) : std::nullopt);
}

QString signalSentText(const QString& name) {
    return name + QStringLiteral(" cancel signal sent.");
}

} // namespace

bool CancelFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Cancel>(command.value);
}

QString CancelFeature::answerText(CommandServices::Ask::CancelScope scope, const QString& pickedAgent) {
    // A prompt still held by its front goes to the agent picked now.
    if (scope.promptsOnTheirWay > 0 && !scope.agents.contains(pickedAgent))
        scope.agents.append(pickedAgent);
    QStringList told;
    // Each agent a run under way was started with, whichever is picked since.
    for (const QString& agent : std::as_const(scope.agents))
        told.append(signalSentText(agent));
    for (const QString& script : std::as_const(scope.scripts))
        told.append(signalSentText(QStringLiteral("Script ") + script));
    // The prompts a cancel takes out of their line end without a word of their own: they are told here.
    if (scope.waitingPrompts > 0) {
        const int running = scope.runningPrompts + scope.promptsOnTheirWay;
        told.append(QStringLiteral("Cancelled %1 running and %2 waiting %3.")
                        .arg(running)
                        .arg(scope.waitingPrompts)
                        .arg(running + scope.waitingPrompts == 1 ? QStringLiteral("prompt")
                                                                 : QStringLiteral("prompts")));
    }
    if (told.isEmpty())
        return nothingRunningText;
    return told.join(QLatin1Char(' '));
}

QCoro::Task<CommandResult> CancelFeature::handle(TelegramBridgeCommand command,
                                                 const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    BridgeCommandOutput output;
    // Without a way to ask what runs, the picked agent is the one to tell.
    output.message.text = context.services && context.services->ask.whatACancelEnds
                              ? answerText(context.services->ask.whatACancelEnds(context.conversationID),
                                           pickedAgentName(context))
                              : signalSentText(pickedAgentName(context));
    output.sideEffects = {BridgeSideEffect::ClearPendingInput{}, BridgeSideEffect::CancelPendingApprovals{},
                          BridgeSideEffect::CancelExecutors{}};
    co_return output;
}

} // namespace corvane
