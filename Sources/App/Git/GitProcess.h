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
    // Lets git skip its optional locks, so a read never holds the index lock against the user's own git.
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
// process group gets SIGTERM, then SIGKILL. Its group is on the lifeline (ChildLifeline.h): git and what it
// started (a remote's transport, a hook) end with this program however it ends, never left running without
// it; a step the program's end should see through is waited for by its caller (StepInFlight.h). A read
// talks to git through pipes, drained while the input is written. A run that changes the repository reads
// its input from, and writes its output to, files in memory without a name: its hooks may print as much as
// they like while nobody reads, and a patch is whole before git starts. Needs a thread with an event
// dispatcher (any QThread), never the window's own.
GitProcessOutcome runGitProcess(const GitProcessRequest& request);

} // namespace corvane
