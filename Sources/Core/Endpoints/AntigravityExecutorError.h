#pragma once

#include <QString>

namespace corvane {

// Every way an Antigravity run can fail; the description reaches the user unchanged.
struct AntigravityExecutorError {
    enum class Kind { launchFailed, failed, alreadyRunning, notInstalled, cancelled };

    Kind kind = Kind::failed;
    QString text{}; // launchFailed: the reason; failed: standard error, untrimmed
    int exitCode = 0;

    bool operator==(const AntigravityExecutorError&) const = default;

    static AntigravityExecutorError launchFailed(QString reason) {
        return {Kind::launchFailed, std::move(reason)};
    }
    static AntigravityExecutorError failed(int exitCode, QString stderrText) {
        return {Kind::failed, std::move(stderrText), exitCode};
    }
    static AntigravityExecutorError alreadyRunning() { return {Kind::alreadyRunning, {}}; }
    static AntigravityExecutorError notInstalled() { return {Kind::notInstalled, {}}; }
    static AntigravityExecutorError cancelled() { return {Kind::cancelled, {}}; }
    bool isCancellation() const { return kind == Kind::cancelled; }

    QString description() const;
};

} // namespace corvane
