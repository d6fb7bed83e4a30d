#pragma once

#include "Process/ProcessTable.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

namespace corvane::test {

// The processes of process group `group` that are still alive (a zombie has ended, whoever is yet to reap
// it), read from /proc. A test that stops a run checks the run's own group: looking for a command line
// across the machine would also find another test's process, or anyone's, that happens to look alike.
inline QList<qint64> livingProcessesInGroup(qint64 group) {
    QList<qint64> living;
    if (group <= 0)
        return living;
    for (const ProcessStatus& process : processTable())
        if (process.group == group && process.living())
            living.append(process.pid);
    return living;
}

// The process groups a test fixture recorded in `file`, one number a line.
inline QList<qint64> recordedGroups(const QString& file) {
    QList<qint64> groups;
    QFile input(file);
    if (input.open(QIODevice::ReadOnly))
        for (const QByteArray& line : input.readAll().split('\n'))
            if (const qint64 group = line.trimmed().toLongLong(); group > 0)
                groups.append(group);
    return groups;
}

// Whether every recorded group is empty.
inline bool recordedGroupsEnded(const QString& file) {
    const QList<qint64> groups = recordedGroups(file);
    if (groups.isEmpty())
        return false;
    for (const qint64 group : groups)
        if (!livingProcessesInGroup(group).isEmpty())
            return false;
    return true;
}

// A process as /proc knows it: its id and its start time, so a reused id is not taken for it.
struct ProcessIdentity {
    qint64 pid = 0;
    QByteArray startTime;
    QString command;
};

// Every living descendant of `root`, however deep, whatever session it moved to.
inline QList<ProcessIdentity> descendantsOf(qint64 root) {
    QMultiHash<qint64, qint64> children;
    for (const ProcessStatus& process : processTable())
        if (process.living())
            children.insert(process.parent, process.pid);
    QList<ProcessIdentity> found;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        for (const qint64 child : children.values(pending.takeFirst())) {
            // A child that has just ended has no command line to read.
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(child));
            const QByteArray command =
                commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll() : QByteArray();
            const auto status = processStatus(child);
            found.append({child, status ? status->startTime : QByteArray(),
                          QString::fromLocal8Bit(command).replace(QChar(0), ' ')});
            pending.append(child);
        }
    }
    return found;
}

inline bool isAlive(const ProcessIdentity& process) {
    const auto status = processStatus(process.pid);
    return status && status->startTime == process.startTime && status->living();
}

// The living processes that work in `folder` or below it (their current directory lies there): what a
// program that ended left running in a test's own folders, an agent still writing its session files.
inline QList<qint64> processesWorkingIn(const QString& folder) {
    QList<qint64> found;
    for (const ProcessStatus& process : processTable()) {
        if (!process.living())
            continue;
        const QString directory = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(process.pid));
        if (directory == folder || directory.startsWith(folder + QLatin1Char('/')))
            found.append(process.pid);
    }
    return found;
}

// "<pid> <command>" of each of `processes` still alive.
inline QStringList survivors(const QList<ProcessIdentity>& processes) {
    QStringList alive;
    for (const ProcessIdentity& process : processes)
        if (isAlive(process))
            alive << QString::number(process.pid) + " " + process.command;
    return alive;
}

} // namespace corvane::test
