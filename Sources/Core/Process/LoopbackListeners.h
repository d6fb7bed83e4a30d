#pragma once

#include "Process/ProcessTable.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace corvane {

// Who listens on a TCP port where a connection to 127.0.0.1 lands.
enum class LoopbackPortHolder {
    nobody,
    // Every listening socket there is held open by the given process or a process it started.
    ours,
    // Some other program holds one: whatever is sent there goes to it.
    another
};

// Who listens on `port` of 127.0.0.1 (a socket bound to 127.0.0.1, to the IPv4 or IPv6 any address, or to
// ::ffff:127.0.0.1 or ::ffff:0.0.0.0), as the kernel's socket tables tell: each listening socket is
// matched against the sockets `processID` and its descendants hold open. Reads /proc: call it off the
// main thread.
LoopbackPortHolder loopbackPortHolder(quint16 port, qint64 processID,
                                      const QString& procRoot = processFileSystem);

// A port of `first` to `last` where nothing listens and not among `tried`, searched from a random place
// of the range; nothing when every one is taken or tried. Reads /proc: call it off the main thread.
std::optional<quint16> freeLoopbackPort(quint16 first, quint16 last, const QList<quint16>& tried,
                                        const QString& procRoot = processFileSystem);

// Whether a server could bind `port` of 127.0.0.1 now, as one that reuses addresses does (the Codex
// app-server does): not while another socket holds the port there, listening or merely bound, which the
// tables of listeners do not show.
bool loopbackPortBindable(quint16 port);

} // namespace corvane
