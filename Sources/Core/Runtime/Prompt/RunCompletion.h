#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "Runtime/Base/RuntimeRecords.h"
#include "Runtime/Prompt/ProviderRunError.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/LastUsageSnapshot.h"

#include <QString>
#include <functional>
#include <optional>

namespace corvane {

using PromptRetry = RateLimitRecoveryAction::Prompt;

// What a finished run needs to know of itself.
struct RunOutcomeContext {
    AgentProvider provider = AgentProvider::codex;
    // What the fronts call the agent that ran (a registered CLI by its own name); empty: the provider's name.
    QString agentName;
    // The work profile the run worked under, when it used one: its reply keeps it after another is picked.
    std::optional<QString> workProfileID;
    QString chatID;
    std::optional<QString> mirrorChatID;
    QString projectName;
    QString projectPath;
    // The run's exchange in the project transcript, where its reply goes.
    QString memoryExchange;
    QString model; // as configured, untrimmed
    bool bypassApprovalsAndSandbox = false;
    bool usePromptContext = true;
    // What the recovery offer of a limit sends again: the prompt, or the command that ran it.
    RateLimitRecoveryAction retry{PromptRetry{}};
};

struct RunCompletionHooks {
    // Keeps the snapshot under each chat, persists the map and shows the summary.
    std::function<void(const QStringList& chatIDs, const LastUsageSnapshot& snapshot)> recordUsage;
    std::function<void(const QString& reply, const QString& projectPath, const QString& exchange)>
        recordReplyMemory;
    // A recovery offer for a usage-limit text, at `resetsAt` when the agent named the moment, else at the
    // time the text names; the text alone when none can be made.
    std::function<BridgeSurfaceMessage(const QString& text, const QString& chatID,
                                       const RateLimitRecoveryAction& retry,
                                       const std::optional<QDateTime>& resetsAt)>
        offerRateLimitRecovery;
};

inline const QString bypassNote = QStringLiteral("(mode) bypassed approvals+sandbox for this run.");

// Each reply below names the agent that ran it, as its message's `agentName`, and the run's work profile.

// The reply of a run whose agent answered: usage recorded per chat, the bypass note, the reply in the
// project's recent conversation, and a usage-limit reply turned into a recovery offer.
BridgeSurfaceMessage completeSuccessfulRun(const RunOutcomeContext& run, const CodexExecutionResult& result,
                                           const RunCompletionHooks& hooks);
// The reply of a run stopped on purpose: no failure, no advice, no usage or memory.
BridgeSurfaceMessage completeCancelledRun(const RunOutcomeContext& run);
// The reply of a run whose agent failed: the failure text, with a retry button when approvals or the
// sandbox stopped a run that did not already bypass them, or the recovery offer when the failure is the
// agent's usage limit (as its error tells, else as its words do). Writes no usage and no memory.
BridgeSurfaceMessage completeFailedRun(const RunOutcomeContext& run, const ProviderRunError& error,
                                       const RunCompletionHooks& hooks);

BridgeSurfaceKeyboard dangerRetryKeyboard();

} // namespace corvane
