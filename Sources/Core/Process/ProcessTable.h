#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace corvane {

// A process as the kernel's /proc/<pid>/stat tells it.
struct ProcessStatus {
    qint64 pid = 0;
    // The command's name as the kernel keeps it (its first 15 bytes).
    QByteArray name;
    // "R", "S", "Z" ...: one letter.
    QByteArray state;
    qint64 parent = 0;
    qint64 group = 0;
    // Clock ticks after boot: with the id, tells the process from a later one given the same id.
    QByteArray startTime;
    // The session it belongs to (the id of the session's leader): a terminal's shell and every job it
    // started, in the foreground or not, share the shell's.
    qint64 session = 0;

    // A zombie has ended, whoever is yet to reap it.
    bool living() const { return state != "Z" && state != "X"; }
};

// Where the kernel's process and network tables are mounted; a test gives a tree of its own in its place.
inline const QString processFileSystem = QStringLiteral("/proc");

// What /proc says of `pid`; nothing once it is gone (or when /proc cannot be read).
std::optional<ProcessStatus> processStatus(qint64 pid, const QString& procRoot = processFileSystem);

// Every process /proc lists, each as it stood when it was read: one that ends meanwhile is left out.
QList<ProcessStatus> processTable(const QString& procRoot = processFileSystem);

// The resident memory of the living processes of group `group`, summed (pages two of them share count
// twice); 0 when none lives or /proc cannot be read.
qint64 processGroupResidentBytes(qint64 group, const QString& procRoot = processFileSystem);

} // namespace corvane
