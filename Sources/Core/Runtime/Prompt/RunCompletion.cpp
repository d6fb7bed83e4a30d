#include "Runtime/Prompt/RunCompletion.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/ProviderFailureMessages.h"

#include <QDateTime>

namespace corvane {

namespace {

BridgeSurfaceMessage recoveryOffer(const RunOutcomeContext& run, const QString& text,
                                   const RunCompletionHooks& hooks,
                                   const std::optional<QDateTime>& resetsAt = std::nullopt) {
    BridgeSurfaceMessage offer = hooks.offerRateLimitRecovery
                                     ? hooks.offerRateLimitRecovery(text, run.chatID, run.retry, resetsAt)
                                     : plainMessage(text);
    offer.tellsUsageLimit = true;
    return offer;
}

QString agentName(const RunOutcomeContext& run) {
    return run.agentName.isEmpty() ? displayName(run.provider) : run.agentName;
}

// A run's reply carries the agent that ran it and the profile it worked under, so a front that names who
// answered keeps those names after the user picks another agent or profile.
BridgeSurfaceMessage spokenBy(const RunOutcomeContext& run, BridgeSurfaceMessage reply) {
    reply.agentName = agentName(run);
    reply.workProfileID = run.workProfileID;
    return reply;
}

} // namespace

BridgeSurfaceKeyboard dangerRetryKeyboard() {
    BridgeSurfaceKeyboard keyboard;
    keyboard.rows = {
        {BridgeSurfaceButton{.title = QStringLiteral("Retry (danger bypass)"),
                             .actionID = QStringLiteral("execution:retry-danger")}},
        {BridgeSurfaceButton{.title = QStringLiteral("Cancel"),
                             .actionID = QStringLiteral("execution:cancel"),
                             .role = BridgeSurfaceButton::Role::cancel}},
    };
    return keyboard;
}

BridgeSurfaceMessage completeSuccessfulRun(const RunOutcomeContext& run, const CodexExecutionResult& result,
                                           const RunCompletionHooks& hooks) {
    LastUsageSnapshot snapshot;
    snapshot.usage = result.usage;
    snapshot.projectName = run.projectName;
    snapshot.projectPath = run.projectPath;
    snapshot.model = run.model;
    snapshot.recordedAt = QDateTime::currentDateTimeUtc();
    QStringList chats{run.chatID};
    if (run.mirrorChatID && *run.mirrorChatID != run.chatID)
        chats.append(*run.mirrorChatID);
    if (hooks.recordUsage)
        hooks.recordUsage(chats, snapshot);

    // A failure the agent told as its reply is told as every agent's failure is, under the agent's name.
    QString reply = result.replyIsFailure
                        ? providerExecutionFailureMessage(ProviderExecutionFailureKind::generic,
                                                          result.message, agentName(run))
                        : result.message;
    if (run.bypassApprovalsAndSandbox)
        reply += QStringLiteral("\n\n") + bypassNote;
    if (run.usePromptContext && hooks.recordReplyMemory)
        hooks.recordReplyMemory(reply, run.projectPath, run.memoryExchange);
    // Only the limit the agent reported is one: an answer that speaks of limits is the answer.
    BridgeSurfaceMessage answer =
        result.usageLimitReached ? recoveryOffer(run, reply, hooks) : plainMessage(reply);
    // A run that answered ends as a script that succeeds does: its message is the answer, whatever its words.
    if (!result.replyIsFailure)
        answer.processExitCode = 0;
    return spokenBy(run, std::move(answer));
}

BridgeSurfaceMessage completeCancelledRun(const RunOutcomeContext& run) {
    return spokenBy(run, plainMessage(providerRunCancelledMessage(agentName(run))));
}

BridgeSurfaceMessage completeFailedRun(const RunOutcomeContext& run, const ProviderRunError& error,
                                       const RunCompletionHooks& hooks) {
    const QString errorDescription = error.description();
    // A limit the agent's error tells apart is one, and a failure it tells apart is none, whatever the
    // words of either.
    if (error.usageLimit && error.usageLimit->reached)
        return spokenBy(run,
                        recoveryOffer(run,
                                      providerExecutionFailureMessage(ProviderExecutionFailureKind::generic,
                                                                      errorDescription, agentName(run)),
                                      hooks, error.usageLimit->resetsAt));
    const auto failure = classifyProviderExecutionFailure(errorDescription, run.provider);
    const QString text = providerExecutionFailureMessage(failure.kind, errorDescription, agentName(run));
    const bool policyBlocked = failure.kind == ProviderExecutionFailureKind::approvalBlocked;
    if (policyBlocked && !run.bypassApprovalsAndSandbox) {
        BridgeSurfaceMessage message = plainMessage(text);
        message.keyboard = dangerRetryKeyboard();
        return spokenBy(run, std::move(message));
    }
    // Advice to start afresh (a context too large, a stale conversation) is never a limit to wait out.
    const bool mayBeLimit = policyBlocked || failure.kind == ProviderExecutionFailureKind::generic;
    if (!error.usageLimit && mayBeLimit &&
        (isUsageLimitMessage(errorDescription) || isUsageLimitMessage(text)))
        return spokenBy(run, recoveryOffer(run, text, hooks));
    return spokenBy(run, plainMessage(text));
}

} // namespace corvane
