#pragma once

#include "Git/BridgeGitOperation.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// Why a git run failed.
struct BridgeGitServiceError {
    enum class Kind { launchFailed, commandFailed };

    Kind kind = Kind::commandFailed;
    // launchFailed: the platform's description of why the process could not start.
    QString message;
    // commandFailed: git's termination status and its standard error, untrimmed.
    qint32 exitCode = 0;
    QString stderr;

    static BridgeGitServiceError launchFailed(QString message) {
        return {Kind::launchFailed, std::move(message), 0, {}};
    }
    static BridgeGitServiceError commandFailed(qint32 exitCode, QString stderr) {
        return {Kind::commandFailed, {}, exitCode, std::move(stderr)};
    }

    // Same case and equal payloads.
    bool operator==(const BridgeGitServiceError& other) const;
};

// The text a user is shown for a failed git run: git's own message, or "Git command failed." when it
// wrote none. The exit status is never shown.
QString gitErrorMessage(const BridgeGitServiceError& error);

// What one git run gave back.
struct BridgeGitCommandResult {
    BridgeGitOperation operation;
    // Standard output; empty after a launch failure and after a failed run of a strict operation.
    QString stdout;
    // Standard error, with any password or token in a remote address replaced.
    QString stderr;
    // The termination status; -1 when the process could not be started.
    qint32 exitCode = -1;
    // Absent on success and for every run of a tolerant operation that finished in time.
    std::optional<BridgeGitServiceError> error;
    // `stdout` as git wrote it: text that is not UTF-8 (a file in Latin-1) reads as replacement
    // characters in `stdout`, and what goes back to git (a hunk) must be these bytes.
    QByteArray stdoutBytes;
};

} // namespace corvane
