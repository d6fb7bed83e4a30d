#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace corvane {

// One run of git, before its output means anything.
struct GitProcessRequest {
    QStringList arguments; // after "git"
    QString directory;
    // Written to git's standard input, which is /dev/null without it.
    std::optional<QByteArray> input;
    // Lets git skip its optional locks, so a read never holds the index lock against the user's own git;
    // and a read, unlike a change, is not worth finishing once this program has ended.
    bool readOnly = false;
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
};

struct GitProcessOutcome {
    // The platform's reason when the process could not be started.
    std::optional<QString> launchError;
    QByteArray standardOutput;
    QByteArray standardError;
    // The termination status (the signal number for a process a signal ended); -1 when it never started.
    int exitCode = -1;
    // The time limit ran out and the process group was stopped.
    bool timedOut = false;
};

// Runs "/usr/bin/env git <arguments>" in `directory` and blocks the calling thread until it has ended.
// git runs in a session of its own without a controlling terminal and with GIT_TERMINAL_PROMPT=0, so a
// credential prompt fails instead of waiting for an answer nobody can give; past the time limit its
// process group gets SIGTERM, then SIGKILL. A read talks to git through pipes, drained while the input is
// written. A run that changes the repository reads its input from, and writes its output to, files in
// memory without a name: should this program end first (a quit while a commit's hook runs), git and its
// hooks write on and the step reaches its end, where a pipe without a reader would have stopped them
// half-way with SIGPIPE. Needs a thread with an event dispatcher (any QThread), never the window's own.
GitProcessOutcome runGitProcess(const GitProcessRequest& request);

} // namespace corvane
