#pragma once

#include <QString>

namespace corvane {

// How a non-interactive child ended and what it printed.
struct ShellCommandResult {
    int exitCode = 0;
    QString stdout;
    QString stderr;
    // The run's time limit ran out before the child ended.
    bool timedOut = false;
    // The runner was told to stop the child (a cancel), which ended it: its exit status is the stop's.
    bool stopped = false;

    bool operator==(const ShellCommandResult&) const = default;
};

// Why a command could not run. A non-zero exit status is never one of these.
struct ShellCommandRunnerError {
    enum class Kind { launchFailed, alreadyRunning };

    Kind kind = Kind::launchFailed;
    // For launchFailed: the platform's description of the launch error.
    QString platformMessage;

    static ShellCommandRunnerError launchFailed(QString message) {
        return {Kind::launchFailed, std::move(message)};
    }
    static ShellCommandRunnerError alreadyRunning() { return {Kind::alreadyRunning, {}}; }

    QString description() const;
    bool operator==(const ShellCommandRunnerError&) const = default;
};

} // namespace corvane
