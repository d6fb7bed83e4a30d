#pragma once

#include "Process/EnvironmentMap.h"

#include <QProcess>
#include <chrono>
#include <optional>

namespace corvane {

// How long a child (and everything it started) gets between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kChildStopGracePeriod{1500};

enum class ChildInput { nullDevice, pipe };

// Every child of the bridge leads a process group of its own, so a stop reaches the grandchildren too,
// and reads /dev/null unless the caller feeds it.
void prepareChildProcess(QProcess& process, ChildInput input = ChildInput::nullDevice);

// A given map becomes the child's whole environment; without one the child inherits the bridge's.
void applyChildEnvironment(QProcess& process, const std::optional<EnvironmentMap>& environment);
// The child starts in `directory` when it is not blank; otherwise in the bridge's working directory.
void applyChildWorkingDirectory(QProcess& process, const QString& directory);

// Sends `signal` to the process group led by `pid`; nothing for a pid of 0 or less.
void signalProcessGroup(qint64 pid, int signal);

// SIGTERM to the group now and SIGKILL after the grace period, from the calling thread's event loop.
// Keyed on the pid, so the kill still reaches grandchildren after the QProcess object is gone.
void stopProcessGroup(qint64 pid, std::chrono::milliseconds grace = kChildStopGracePeriod);

// The blocking form for synchronous runners: SIGTERM, wait up to the grace period, then SIGKILL and a
// short final wait. Returns once the child has been reaped or the waits ran out.
void stopProcessGroupAndWait(QProcess& process, std::chrono::milliseconds grace = kChildStopGracePeriod);

} // namespace corvane
