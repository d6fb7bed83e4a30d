#pragma once

#include <QList>
#include <chrono>

namespace corvane {

// Every child of the bridge leads a process group in a session of its own, so nothing the kernel does
// when the bridge ends reaches it: not the terminal's hangup, not the bridge's own death. The lifeline
// keeps the list of those groups, and a small watchdog outside the bridge holds the other end of a pipe
// from it: when the bridge ends however it ends (SIGKILL included), the pipe closes and the watchdog
// stops every group still listed, SIGTERM first and SIGKILL after a grace period.

// Starts the watchdog unless it runs; called before a fork, so that the child can enrol itself.
void openChildLifeline();
// The child's side of the fork, before its exec: tells the watchdog of the group it leads. Until the
// bridge has heard back from the fork and enrolled the child, the child alone knows its group, and a
// bridge killed in that moment would leave the group behind. Async-signal-safe; nothing before
// openChildLifeline.
void enrolThisProcessGroup();
// Lists the group led by `pid` (a child just started), starting the watchdog the first time.
void enrolChildProcessGroup(qint64 pid);
// Takes the group off the list once its leader has been reaped; nothing for a group not listed.
void releaseChildProcessGroup(qint64 pid);
// The groups listed now, oldest first.
QList<qint64> enrolledChildProcessGroups();
// Whether the watchdog runs: false before the first child, or where it could not be started.
bool childLifelineWatchdogRunning();

// Stops every listed group and waits until each has ended, up to the grace period, then kills what is
// left of them. What a front does before it exits on a signal, when no event loop will run again.
void stopEnrolledChildProcessGroups(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

// Whether any process of group `group` is still alive (a zombie has ended).
bool processGroupHasLivingMembers(qint64 group);

} // namespace corvane
