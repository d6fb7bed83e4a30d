/*
 * Answers a tap on a choice from an agent's progress output by looking up the offered text and
 * running it as a prompt in the current conversation. A choice that can no longer be resolved ends
 * as an expired request without starting a run.
 */
#include "Commands/ProviderProgressInputResponseFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

bool ProviderProgressInputResponseFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ProviderProgressInput>(action.value);
}

QCoro::Task<CommandResult> ProviderProgressInputResponseFeature::handle(CallbackAction action,
                                                                        const CommandContext& context) {
    const auto* input = std::get_if<CallbackAction::ProviderProgressInput>(&action.value);
    if (!input)
        co_return std::optional<BridgeCommandOutput>();
    using Presentation = BridgeCommandOutput::Presentation;
    // Stays empty when the services or the callback are not set as well as when the lookup finds
    // nothing, so these cases share the one expired answer below.
    std::optional<CommandServices::Interactions::ProgressAnswer> answer;
    if (context.services && context.services->interactions.consumeProviderProgressInput)
        answer = context.services->interactions.consumeProviderProgressInput(input->key, input->optionID);
    if (!answer) {
        const QString expired = QStringLiteral("Input request expired.");
        co_return commandOutput(plainMessage(expired), {}, expired, Presentation::edit);
    }
    // The run belongs to the window's conversation flow whichever front the button was tapped in.
    BridgeSurfaceMessage reply;
    // The services pointer needs no second check: an answer can only have come through it. The
    // callback is a separate one and is tested by itself.
    if (context.services->ask.execute)
        reply = co_await context.services->ask.execute(answer->selectedText, context.conversationID,
                                                       answer->promptText, false,
                                                       BridgeSurfaceEvent::Origin::app, false);
    co_return commandOutput(std::move(reply), {}, QStringLiteral("Submitted: ") + answer->selectedText,
                            Presentation::summarizeThenAppend);
}

} // namespace corvane
