/*
 * Copies a file in pieces to a target that is replaced only at the end, and tells whether a path
 * belongs to a given set.
 */
#include "Shell/AttachmentSaving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvane {

std::expected<void, QString> saveAttachmentCopy(const QString& source, const QString& target) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return std::unexpected(input.errorString());
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly))
        return std::unexpected(output.errorString());
    constexpr qint64 chunk = 1 << 20;
    while (!input.atEnd()) {
        const QByteArray bytes = input.read(chunk);
        // An empty read alone is no failure, so the device's error state decides.
        if (bytes.isEmpty() && input.error() != QFileDevice::NoError)
            return std::unexpected(input.errorString());
        if (output.write(bytes) != bytes.size())
            return std::unexpected(output.errorString());
    }
    if (!output.commit())
        return std::unexpected(output.errorString());
    return {};
}

bool isListedAttachment(const QString& path, const QSet<QString>& listed) {
    if (path.isEmpty())
        return false;
    // Dots are resolved in the text alone: "/a/b/../c.txt" matches a listed "/a/c.txt".
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const QString& each : listed)
        if (QDir::cleanPath(QFileInfo(each).absoluteFilePath()) == clean)
            return true;
    return false;
}

} // namespace corvane
