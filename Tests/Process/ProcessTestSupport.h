#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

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

} // namespace corvane::test
