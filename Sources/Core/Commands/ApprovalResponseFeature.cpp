#include "Commands/ApprovalResponseFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

namespace {

const QString expiredText = QStringLiteral("Approval request expired.");
const QString notAllowedText = QStringLiteral("Not allowed: this request was asked in another conversation.");

} // namespace

bool ApprovalResponseFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ApprovalResponse>(action.value);
}

QCoro::Task<CommandResult> ApprovalResponseFeature::handle(CallbackAction action,
                                                           const CommandContext& context) {
    const auto* response = std::get_if<CallbackAction::ApprovalResponse>(&action.value);
    if (!response)
        co_return std::optional<BridgeCommandOutput>();
    using Answer = CommandServices::Interactions::ApprovalAnswer;
    using Presentation = BridgeCommandOutput::Presentation;
    Answer answer;
    if (context.services && context.services->interactions.resolveUserInputRequest)
        answer = context.services->interactions.resolveUserInputRequest(context.conversationID, response->key,
                                                                        response->optionID);
    switch (answer.status) {
    case Answer::Status::resolved:
        co_return commandOutput(plainMessage(answer.title + QStringLiteral("\n\n") + answer.message +
                                             QStringLiteral("\n\nSelected: ") + answer.selectedTitle),
                                {}, QStringLiteral("Submitted: ") + answer.selectedTitle, Presentation::edit);
    case Answer::Status::unknownOption:
        // The question keeps its buttons: the agent still waits for one of them.
        co_return commandOutput(answer.question, {}, QStringLiteral("Unknown action."), Presentation::edit);
    case Answer::Status::notAllowed:
        co_return commandOutput(plainMessage(notAllowedText), {}, notAllowedText, Presentation::edit);
    case Answer::Status::expired:
        break;
    }
    co_return commandOutput(plainMessage(expiredText), {}, expiredText, Presentation::edit);
}

} // namespace corvane
