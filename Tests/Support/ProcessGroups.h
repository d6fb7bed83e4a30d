#pragma once

#include <QByteArray>
#include <QDir>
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
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses, so read after the last.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            living.append(pid);
    }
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

// "pid (name) state ppid ...": the fields after the name, which may hold blanks and parentheses.
inline QList<QByteArray> statFields(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// Every living descendant of `root`, however deep, whatever session it moved to.
inline QList<ProcessIdentity> descendantsOf(qint64 root) {
    QMultiHash<qint64, qint64> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        const QList<QByteArray> fields = isPid ? statFields(pid) : QList<QByteArray>{};
        if (fields.size() > 19 && fields[0] != "Z")
            children.insert(fields[1].toLongLong(), pid);
    }
    QList<ProcessIdentity> found;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        for (const qint64 child : children.values(pending.takeFirst())) {
            // A child that has just ended has no command line to read.
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(child));
            const QByteArray command =
                commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll() : QByteArray();
            found.append(
                {child, statFields(child).value(19), QString::fromLocal8Bit(command).replace(QChar(0), ' ')});
            pending.append(child);
        }
    }
    return found;
}

inline bool isAlive(const ProcessIdentity& process) {
    const QList<QByteArray> fields = statFields(process.pid);
    return fields.size() > 19 && fields[19] == process.startTime && fields[0] != "Z" && fields[0] != "X";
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
