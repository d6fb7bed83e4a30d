#pragma once

#include <QtGlobal>
#include <chrono>

namespace corvane {

// A pseudo-terminal's shell is the bridge's own child: once its session lets go of it, something still has
// to collect its exit status or it lingers as a zombie. These hand the child to a small watcher that
// lives on the calling thread's event loop, waits without blocking (the kernel's process descriptor where
// there is one, a short poll otherwise) and reaps it, whatever becomes of the session meanwhile.

// Reaps `pid` once it has exited; it gets no signal.
void reapTerminalChild(qint64 pid);

// Hangs up the shell: SIGHUP to its process group and to the terminal's foreground job group (when that
// is another group of the shell's session), SIGKILL to both after `grace` unless the shell is gone, and
// reaps it.
void hangUpTerminalChild(qint64 pid, qint64 foregroundGroup, std::chrono::milliseconds grace);

} // namespace corvane
