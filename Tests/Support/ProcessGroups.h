#pragma once

#include <QDir>
#include <QFile>
#include <QList>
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

} // namespace corvane::test
