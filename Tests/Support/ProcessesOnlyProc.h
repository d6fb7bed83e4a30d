#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// A stand-in for /proc as a hardened service mounts it (hidepid=2,subset=pid): the given processes and
// each process's own view of the network, but no /proc/net.
class ProcessesOnlyProc {
public:
    explicit ProcessesOnlyProc(const QList<qint64>& processes) {
        QFile::link(QStringLiteral("/proc/self"), m_dir.filePath(QStringLiteral("self")));
        for (const qint64 pid : processes)
            QFile::link(QStringLiteral("/proc/%1").arg(pid), m_dir.filePath(QString::number(pid)));
    }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace corvane::test
