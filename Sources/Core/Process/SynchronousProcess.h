#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>

namespace corvane {

// What a short command printed and how it ended. A non-zero exit status is a result, not an error.
struct CapturedProcessOutput {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    // The time limit ran out and the child's process group was stopped.
    bool timedOut = false;
};

inline constexpr std::chrono::milliseconds kDefaultCaptureTimeout{30000};

// Runs `executable` with `arguments` and blocks the calling thread until it has ended, reading both
// streams while it runs so a chatty child cannot stall on a full pipe. The wait is bounded: past
// `timeout` the child's group is stopped (SIGTERM, then SIGKILL) and what it printed is returned. Text
// that is not valid UTF-8 keeps its readable parts, with replacement characters for the rest. The
// error is the platform's text when the child cannot be started.
std::expected<CapturedProcessOutput, QString>
runProcessCapturingOutput(const QString& executable, const QStringList& arguments,
                          std::chrono::milliseconds timeout = kDefaultCaptureTimeout);

} // namespace corvane
