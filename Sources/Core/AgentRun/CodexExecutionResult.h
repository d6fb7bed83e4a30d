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

    bool operator==(const CodexExecutionResult&) const = default;
};

} // namespace corvane
