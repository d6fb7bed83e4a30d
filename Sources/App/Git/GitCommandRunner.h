#pragma once

#include "Git/BridgeGitCommandResult.h"

#include <QString>

#include <chrono>

namespace corvane {

// How long a git run may take before it is stopped and reported as timed out.
struct GitRunLimits {
    std::chrono::milliseconds standard{std::chrono::minutes(2)};
    // fetch, pull and push in their forms, which wait on the network.
    std::chrono::milliseconds network{std::chrono::minutes(10)};
    // The merge tool waits for the user to finish merging in it.
    std::chrono::milliseconds mergeTool{std::chrono::hours(1)};

    std::chrono::milliseconds limitFor(const BridgeGitOperation& operation) const;
};

// The one place git is started: runs `operation` in `root` and blocks the calling thread until git has
// ended or its time limit has run out. Every failure comes back in the result. Call it from a background
// thread (see GitBackground.h), never from the window's.
//
// A strict operation that exits non-zero fails with `commandFailed` and an empty `stdout`; a tolerant one
// keeps both texts and reports no error. A run stopped at its time limit fails either way, with git's
// standard error led by a sentence saying so.
BridgeGitCommandResult runGitOperation(const BridgeGitOperation& operation, const QString& root,
                                       const GitRunLimits& limits = {});

// "Git did not finish within 2 minutes and was stopped."
QString gitTimeoutText(std::chrono::milliseconds limit);

} // namespace corvane
