/*
 * Reads process facts from text files under a proc root, keeping no process data between calls.
 * One parser turns a stat line into a record, the table walk applies it to each numeric folder,
 * and the memory sum filters that walk by group before opening statm. A process that vanishes
 * between those steps is skipped.
 */
#include "Process/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace corvane {

std::optional<ProcessStatus> processStatus(qint64 pid, const QString& procRoot) {
    QFile stat(procRoot + QStringLiteral("/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses, so read after its end.
    const QByteArray line = stat.readAll();
    const qsizetype nameStart = line.indexOf('(');
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameStart < 0 || nameEnd < nameStart)
        return std::nullopt;
    // Skips the closing parenthesis and the blank after it: "7 (a b) S 1 7 7 ..." gives state "S",
    // parent 1, group 7 and session 7. The start time sits at index 19, hence at least 20 fields.
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (fields.size() <= 19)
        return std::nullopt;
    return ProcessStatus{pid,
                         line.mid(nameStart + 1, nameEnd - nameStart - 1),
                         fields[0],
                         fields[1].toLongLong(),
                         fields[2].toLongLong(),
                         fields[19],
                         fields[3].toLongLong()};
}

QList<ProcessStatus> processTable(const QString& procRoot) {
    QList<ProcessStatus> table;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        // Folders such as "self" or "net" are no numbers and drop out here.
        if (!isProcess)
            continue;
        if (auto status = processStatus(pid, procRoot))
            table.append(std::move(*status));
    }
    return table;
}

qint64 processGroupResidentBytes(qint64 group, const QString& procRoot) {
    if (group <= 0)
        return 0;
    static const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 bytes = 0;
    for (const ProcessStatus& process : processTable(procRoot)) {
        if (process.group != group || !process.living())
            continue;
        // "size resident shared ...", in pages.
        QFile statm(procRoot + QStringLiteral("/%1/statm").arg(process.pid));
        if (!statm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        // With 4096-byte pages, a resident count of 300 adds 1228800 bytes.
        if (fields.size() > 1)
            bytes += fields[1].toLongLong() * pageSize;
    }
    return bytes;
}

} // namespace corvane
