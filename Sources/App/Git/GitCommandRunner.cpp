/*
 * Runs one git operation from start to end and sorts what happened into a single result. The
 * operation alone decides the arguments, the standard input, the read-only flag and the time
 * limit. The outcome is then judged in a fixed order: failure to launch, running out of time, and
 * only then the exit code, so that a stopped run can never pass as a success. Nothing is kept
 * between calls.
 */
#include "Git/GitCommandRunner.h"

#include "Git/GitProcess.h"
#include "Git/GitRemoteRedaction.h"

namespace corvane {

namespace {

QString durationText(std::chrono::milliseconds limit) {
    using namespace std::chrono;
    const auto count = [](auto amount, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(amount).arg(QLatin1String(amount == 1 ? one : many));
    };
    // The largest unit that divides the limit exactly is used, so nothing is rounded: 7200000 ms
    // reads "2 hours", 90000 ms reads "90 seconds" and 1500 ms "1500 milliseconds". The lower
    // bounds keep a zero limit from reading "0 hours"; it comes out as "0 seconds".
    if (limit.count() % duration_cast<milliseconds>(hours(1)).count() == 0 && limit >= hours(1))
        return count(duration_cast<hours>(limit).count(), "hour", "hours");
    if (limit.count() % 60000 == 0 && limit >= minutes(1))
        return count(duration_cast<minutes>(limit).count(), "minute", "minutes");
    if (limit.count() % 1000 == 0)
        return count(duration_cast<seconds>(limit).count(), "second", "seconds");
    return count(limit.count(), "millisecond", "milliseconds");
}

} // namespace

std::chrono::milliseconds GitRunLimits::limitFor(const BridgeGitOperation& operation) const {
    if (std::holds_alternative<GitOp::MergeTool>(operation))
        return mergeTool;
    if (std::holds_alternative<GitOp::Fetch>(operation) ||
        std::holds_alternative<GitOp::FetchRemote>(operation) ||
        std::holds_alternative<GitOp::PruneRemote>(operation) ||
        std::holds_alternative<GitOp::Pull>(operation) || std::holds_alternative<GitOp::Push>(operation) ||
        std::holds_alternative<GitOp::PushSetUpstream>(operation) ||
        std::holds_alternative<GitOp::PushSetUpstreamTo>(operation))
        return network;
    // An operation not named above gets the standard limit, so a new one that waits on the network
    // has to be added to the list.
    return standard;
}

QString gitTimeoutText(std::chrono::milliseconds limit) {
    return QStringLiteral("Git did not finish within %1 and was stopped.").arg(durationText(limit));
}

BridgeGitCommandResult runGitOperation(const BridgeGitOperation& operation, const QString& root,
                                       const GitRunLimits& limits) {
    GitProcessRequest request;
    request.arguments = gitArguments(operation);
    request.directory = root;
    request.input = gitStandardInput(operation);
    request.readOnly = isReadOnlyGitOperation(operation);
    request.timeout = limits.limitFor(operation);
    const GitProcessOutcome outcome = runGitProcess(request);

    // The exit code starts at -1 and stays so when git could not be launched.
    BridgeGitCommandResult result{operation, {}, {}, -1, std::nullopt, {}};
    if (outcome.launchError) {
        result.error = BridgeGitServiceError::launchFailed(*outcome.launchError);
        return result;
    }
    result.exitCode = outcome.exitCode;
    // Invalid bytes become replacement characters: one file name in another encoding must not blank the
    // whole status. Error texts can quote a remote address with its credentials; they are shown and logged.
    const QString standardOutput = QString::fromUtf8(outcome.standardOutput);
    result.stderr = redactRemoteCredentials(QString::fromUtf8(outcome.standardError));

    if (outcome.timedOut) {
        // What a stopped git printed is incomplete, so even a tolerant read reports nothing but the failure.
        QString text = gitTimeoutText(request.timeout);
        // Git's own words follow the timeout sentence on a new line; when it printed only
        // whitespace, the sentence stands alone without a trailing line break.
        if (const QString printed = result.stderr.trimmed(); !printed.isEmpty())
            text += QLatin1Char('\n') + printed;
        result.stderr = text;
        result.error = BridgeGitServiceError::commandFailed(result.exitCode, result.stderr);
        return result;
    }
    // The texts are filled in only here, so a strict failure below leaves both forms of standard
    // output empty. The bytes are kept beside the decoded text because decoding cannot be undone
    // once invalid bytes have been replaced.
    if (outcome.exitCode == 0 || isTolerantGitOperation(operation)) {
        result.stdout = standardOutput;
        result.stdoutBytes = outcome.standardOutput;
        return result;
    }
    result.error = BridgeGitServiceError::commandFailed(result.exitCode, result.stderr);
    return result;
}

} // namespace corvane
