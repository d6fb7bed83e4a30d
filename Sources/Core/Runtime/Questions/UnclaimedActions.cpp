/*
 * Sorts a tap by the type the action holds and passes its key to ScriptInputs or
 * RateLimitRecovery. Whatever message comes back, or is built here, goes into the outcome as the
 * replacement.
 */
#include "Runtime/Questions/UnclaimedActions.h"

#include "Runtime/Questions/RateLimitRecovery.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Vocabulary/CallbackAction.h"

namespace corvane {

BridgeSurfaceActionOutcome unclaimedActionOutcome(const CallbackAction& action, const QString& chatID,
                                                  const QString& configuredChatID,
                                                  const std::optional<QString>& sourceHostKey,
                                                  ScriptInputs& scripts, RateLimitRecovery& recovery) {
    BridgeSurfaceActionOutcome outcome;
    if (const auto* choice = std::get_if<CallbackAction::ScriptInteractiveChoice>(&action.value)) {
        outcome.replacement = scripts.answerChoice(choice->key, choice->optionID, chatID, configuredChatID);
        // Only a script's choice carries the source key along; the recovery branches leave
        // replacementKey unset.
        outcome.replacementKey = sourceHostKey;
    } else if (const auto* remind = std::get_if<CallbackAction::RateLimitRemind>(&action.value)) {
        outcome.replacement = recovery.schedule(remind->key, false);
    } else if (const auto* retry = std::get_if<CallbackAction::RateLimitRetry>(&action.value)) {
        // Retry and remind share one schedule call and differ only in this flag: true for retry,
        // false for remind.
        outcome.replacement = recovery.schedule(retry->key, true);
    } else if (const auto* dismiss = std::get_if<CallbackAction::RateLimitDismiss>(&action.value)) {
        recovery.dismiss(dismiss->key);
        // The message is built here, as nothing is taken back from dismiss.
        BridgeSurfaceMessage closed;
        closed.text = QStringLiteral("Token recovery action closed.");
        outcome.replacement = closed;
    }
    return outcome;
}

} // namespace corvane
