#pragma once

#include <QString>

namespace corvane {

enum class BridgeGitCommandFeedbackTone { safe, destructive };

// What the feedback banner shows: the state of the inspector's last git command, one text at a time,
// with the tone of the command.
struct BridgeGitCommandFeedback {
    enum class Status { progress, success, failure };
    using Tone = BridgeGitCommandFeedbackTone;

    Status status = Status::progress;
    QString message;
    Tone tone = Tone::safe;

    bool operator==(const BridgeGitCommandFeedback&) const = default;
};

} // namespace corvane
