#pragma once

#include "Process/EnvironmentMap.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// The environment the user's interactive login shell sets up, captured at most once per process. A
// capture that fails or times out is kept as an empty map, so later agents simply get the base
// environment with a rebuilt PATH. The lock guards only the cached value, never the running shell.
class LockedAgentLoginShellEnvironment {
public:
    using Capture = std::function<EnvironmentMap()>;

    // The one instance of the process, capturing with captureLoginShellEnvironment and 2 seconds.
    static LockedAgentLoginShellEnvironment& shared();

    explicit LockedAgentLoginShellEnvironment(Capture capture);

    // The captured map, capturing it first when no capture has finished yet.
    EnvironmentMap environment();

private:
    Capture m_capture;
    QMutex m_lock;
    std::optional<EnvironmentMap> m_cached;
};

// Runs $SHELL (or /bin/zsh) as "-lic '/usr/bin/env -0'" and parses what it prints; an empty map on
// any failure: no such shell, launch error, time-out or non-zero exit. Blocks the calling thread.
EnvironmentMap captureLoginShellEnvironment(std::chrono::milliseconds timeout);

// NUL-separated NAME=value records; undecodable, nameless and equals-less records are skipped, and a
// repeated name takes the later value.
EnvironmentMap parseLoginShellEnvironment(const QByteArray& output);

// The given PATH (may be absent) split at ":", followed by the fixed tail of usual program folders,
// without empty or repeated entries, joined with ":".
QString rebuildAgentSearchPath(const std::optional<QString>& path);

// The environment of an agent child process: `base` with every login-shell variable laid over it and
// PATH rebuilt. Uses the shared captured environment.
EnvironmentMap mergeAgentLoginShellEnvironment(const EnvironmentMap& base);
// The same merge with an explicit captured map.
EnvironmentMap mergeAgentLoginShellEnvironment(const EnvironmentMap& base, const EnvironmentMap& captured);

// The bridge process's own environment as a map.
EnvironmentMap currentProcessEnvironment();

} // namespace corvane
