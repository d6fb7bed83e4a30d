#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace corvane::test {

// Writes an executable fixture script (a "#!" line is added when `body` has none) and returns its path.
inline QString writeScript(const QString& directory, const QString& name, const QByteArray& body) {
    QDir().mkpath(directory);
    const QString path = QDir(directory).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(body.startsWith("#!") ? body : QByteArray("#!/bin/sh\n") + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The lifeline's watchdog: this process's own child, named after its script; -1 when none runs.
inline pid_t watchdogOfThisProcess() {
    const QString parent = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status("/proc/" + entry + "/status");
        QFile commandLine("/proc/" + entry + "/cmdline");
        if (!status.open(QIODevice::ReadOnly) || !commandLine.open(QIODevice::ReadOnly))
            continue;
        if (status.readAll().contains("\nPPid:\t" + parent.toUtf8() + "\n") &&
            commandLine.readAll().contains("corvane-lifeline"))
            return pid_t(entry.toInt());
    }
    return -1;
}

} // namespace corvane::test
