#pragma once

#include "Vocabulary/CodexTokenUsage.h"

#include <QString>
#include <optional>

namespace corvane {

// What every agent executor hands back to the prompt pipeline.
struct CodexExecutionResult {
    std::optional<QString> threadID{};
    QString message{};
    std::optional<CodexTokenUsage> usage{};
    QString stdoutText{}; // for Codex: the run's event log, one JSON text per received message
    QString stderrText{};
    // The agent told its run's failure as its reply (Claude's result marked as an error): the bridge
    // shows it as a failure, not as the agent's answer.
    bool replyIsFailure = false;
    // That failure was the agent's usage limit, as the agent reported it: the bridge offers the recovery
    // from it. An answer that only speaks of limits is an answer.
    bool usageLimitReached = false;

    bool operator==(const CodexExecutionResult&) const = default;
};

} // namespace corvane
