#pragma once

#include "Claude/ClaudeHookBridge.h"

#include <QString>

namespace corvane {

// Every way a Claude run can fail; the description reaches the user unchanged.
struct ClaudeExecutorError {
    enum class Kind { launchFailed, failed, alreadyRunning, notInstalled, hookFailed, cancelled };

    Kind kind = Kind::failed;
    int exitCode = 0;
    // launchFailed: the platform's text; failed: the process's standard error; hookFailed: the hook's error.
    QString message{};

    bool operator==(const ClaudeExecutorError&) const = default;

    static ClaudeExecutorError launchFailed(QString message) {
        return {Kind::launchFailed, 0, std::move(message)};
    }
    static ClaudeExecutorError failed(int exitCode, QString stderrText) {
        return {Kind::failed, exitCode, std::move(stderrText)};
    }
    static ClaudeExecutorError alreadyRunning() { return {Kind::alreadyRunning, 0, {}}; }
    static ClaudeExecutorError notInstalled() { return {Kind::notInstalled, 0, {}}; }
    static ClaudeExecutorError hookFailed(const ClaudeHookBridgeError& error) {
        return {Kind::hookFailed, 0, error.description()};
    }
    static ClaudeExecutorError cancelled() { return {Kind::cancelled, 0, {}}; }
    bool isCancellation() const { return kind == Kind::cancelled; }

    QString description() const;
};

} // namespace corvane
