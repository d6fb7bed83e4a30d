#pragma once

#include <QString>

namespace corvane {

enum class BridgeGitCommandFeedbackTone { safe, destructive };

// What the git tab's banner shows: one text at a time, with the tone of the command.
struct BridgeGitCommandFeedback {
    enum class Status { progress, success, failure };

    Status status = Status::progress;
    QString message;
    BridgeGitCommandFeedbackTone tone = BridgeGitCommandFeedbackTone::safe;

    bool operator==(const BridgeGitCommandFeedback&) const = default;
};

} // namespace corvane
