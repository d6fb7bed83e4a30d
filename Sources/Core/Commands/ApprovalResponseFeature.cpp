/*
 * Hands a tapped answer to the resolver of the pending question and tells the person who tapped
 * what came of it. The resolver decides the outcome; the code here only turns its status into a
 * short toast and leaves the message itself unchanged.
 */
#include "Commands/ApprovalResponseFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

namespace {

const QString expiredText = QStringLiteral("Approval request expired.");
const QString notAllowedText = QStringLiteral("Not allowed: this request was asked in another conversation.");
const QString notItsMessageText = QStringLiteral("Not allowed: this button is not this message's own.");

QString toast(const CommandServices::Interactions::ApprovalAnswer& answer) {
    using Status = CommandServices::Interactions::ApprovalAnswer::Status;
    // There is no default case, so a compiler that checks switches can point out a status added
    // later. Expired leaves the switch and shares the final return.
    switch (answer.status) {
    case Status::resolved:
        return QStringLiteral("Submitted: ") + answer.selectedTitle;
    case Status::ended:
        // An ended question with no title was closed without a chosen option; with one, the toast
        // names the answer that was given.
        return answer.selectedTitle.isEmpty() ? QStringLiteral("Already closed: this question has ended.")
                                              : QStringLiteral("Already answered: ") + answer.selectedTitle;
    case Status::unknownOption:
        return QStringLiteral("Unknown action.");
    case Status::notAllowed:
        return notAllowedText;
    case Status::notItsMessage:
        return notItsMessageText;
    case Status::expired:
        break;
    }
    return expiredText;
}

} // namespace

bool ApprovalResponseFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ApprovalResponse>(action.value);
}

QCoro::Task<CommandResult> ApprovalResponseFeature::handle(CallbackAction action,
                                                           const CommandContext& context) {
    const auto* response = std::get_if<CallbackAction::ApprovalResponse>(&action.value);
    if (!response)
        co_return std::optional<BridgeCommandOutput>();
    // Without a resolver this answer reaches toast untouched, so its default status decides what
    // is shown.
    CommandServices::Interactions::ApprovalAnswer answer;
    if (context.services && context.services->interactions.resolveUserInputRequest)
        answer = context.services->interactions.resolveUserInputRequest(
            context.conversationID, response->key, response->optionID, context.tappedHostKey);
    // The question shows how it ended on every front by itself: the tap only hears what it did.
    co_return commandOutput({}, {}, toast(answer), BridgeCommandOutput::Presentation::unchanged);
}

} // namespace corvane
