#pragma once

#include "Process/EnvironmentMap.h"

#include <QProcess>
#include <chrono>
#include <optional>
#include <spawn.h>

namespace corvane {

// How long a child (and everything it started) gets between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kChildStopGracePeriod{1500};

enum class ChildInput { nullDevice, pipe };

// Every child of the bridge leads a process group of its own, so a stop reaches the grandchildren too,
// and reads /dev/null unless the caller feeds it. The group is the first of a session of its own, without
// a controlling terminal: a bridge started from a terminal would otherwise leave its children in a
// background group of that terminal, where an interactive login shell (an agent lookup, a launch through
// the user's shell) is stopped by the terminal as soon as it touches it, and waits there for its time-out.
void prepareChildProcess(QProcess& process, ChildInput input = ChildInput::nullDevice);
// What the child does first after the fork: leaves the bridge's session and process group, and takes
// back the signals as a program expects them (resetChildSignals).
void detachChildFromTerminal();
// Every signal to its default handling and none blocked: what each of our programs ignores for its own
// sake (SIGPIPE, SIGXFSZ, SIGQUIT where its parent ignored it) or blocks on the thread that forks stays
// with it, whereas an ignored signal and the blocked set would otherwise last across exec into git, an
// editor or the user's shell. Async-signal-safe, for the child's side of a fork.
void resetChildSignals();
// The same for a child started by posix_spawn: adds the default-handling and signal-mask attributes
// to whatever flags `attributes` already holds.
void applyChildSignalDefaults(posix_spawnattr_t& attributes);

// Starts `program` (looked up on PATH unless it is a path) as a process this program neither waits for
// nor stops: the user's terminal or editor, the desktop's opener, the update installer. Like every
// child it leads a session of its own, reads /dev/null and gets the signals as a program expects them;
// it is not listed on the lifeline, as it must outlive this program. False when it could not be started
// (not found, the directory or the exec failed).
bool startDetachedChild(const QString& program, const QStringList& arguments,
                        const QString& workingDirectory = {});

// Starts a prepared child and lists its group on the bridge's lifeline until its leader has been reaped,
// so the group is stopped even when the bridge is killed outright, however soon after the fork.
void startChildProcess(QProcess& process);

// A given map becomes the child's whole environment; without one the child inherits the bridge's.
void applyChildEnvironment(QProcess& process, const std::optional<EnvironmentMap>& environment);
// The child starts in `directory` when it is not blank; otherwise in the bridge's working directory.
void applyChildWorkingDirectory(QProcess& process, const QString& directory);

// Sends `signal` to the process group led by `pid`; nothing for a pid of 0 or less.
void signalProcessGroup(qint64 pid, int signal);

// SIGTERM to the group now and SIGKILL after the grace period, from the calling thread's event loop.
// Keyed on the pid, so the kill still reaches grandchildren after the QProcess object is gone. Once the
// leader has been reaped (`leaderReaped`), only its group is signalled, never its pid, which may be another
// program's by now; nothing when the group is gone.
void stopProcessGroup(qint64 pid, std::chrono::milliseconds grace = kChildStopGracePeriod,
                      bool leaderReaped = false);

// The blocking form for synchronous runners: SIGTERM, wait up to the grace period, then SIGKILL and a
// short final wait. Returns once the child has been reaped or the waits ran out.
void stopProcessGroupAndWait(QProcess& process, std::chrono::milliseconds grace = kChildStopGracePeriod);

} // namespace corvane
