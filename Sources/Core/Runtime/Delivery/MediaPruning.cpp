/*
 * Deletes stored media that neither the caller nor a running process still names. Each process
 * publishes its pending paths as a JSON array in a manifest inside the media folder itself. A
 * prune gathers the lists of the processes still alive, adds the caller's paths and then walks the
 * folder against that set. The manifests are all that processes share here, so a path protects its
 * file only once it has been recorded.
 */
#include "Runtime/Delivery/MediaPruning.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cerrno>
#include <signal.h>

namespace corvane {

namespace {

// The leading dot makes `pruneFolder` pass over the manifests. The reader both filters by this
// prefix and cuts it off to find the process id.
const QString manifestPrefix = QStringLiteral(".pending-media-");

// Only looked up, never made: a program that lists nothing has no reason to create the folder.
QString mediaFolder() {
    // An empty result means there is no data folder; callers must stop on it, or the paths they
    // build would start at the root.
    const auto data = appDataDirectory();
    return data ? *data + QStringLiteral("/bridge-media") : QString();
}

QString cleanPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool processIsRunning(qint64 pid) {
    // `kill` takes zero and negative ids as process groups, and a name without a number parses to
    // 0, so both count as not running.
    if (pid <= 0)
        return false;
    // A process of another user answers EPERM: it exists all the same.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void pruneFolder(const QString& folder, const QSet<QString>& keep) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Links are ruled out before `isDir`, which follows them: a linked folder would otherwise
        // be walked and emptied.
        if (entry.fileName().startsWith(QLatin1Char('.')) || entry.isSymLink())
            continue;
        if (entry.isDir())
            pruneFolder(entry.filePath(), keep);
        else if (entry.isFile() && !keep.contains(cleanPath(entry.filePath())))
            QFile::remove(entry.filePath());
    }
}

} // namespace

// The process id comes first and ends at the first dash; the UUID keeps two instances of one
// process apart.
PendingMediaManifest::PendingMediaManifest()
    : m_fileName(manifestPrefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                 QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".json")) {}

PendingMediaManifest::~PendingMediaManifest() {
    record({});
}

void PendingMediaManifest::record(const QSet<QString>& paths) {
    const QString folder = mediaFolder();
    if (folder.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + m_fileName;
    if (paths.isEmpty()) {
        if (m_written)
            QFile::remove(path);
        m_written = false;
        return;
    }
    if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder))
        return;
    QJsonArray list;
    for (const QString& each : paths)
        list.append(each);
    m_written = bool(writeFileAtomically(path, QJsonDocument(list).toJson(QJsonDocument::Compact),
                                         QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

QSet<QString> pendingMediaOfRunningPrograms() {
    QSet<QString> paths;
    const QString folder = mediaFolder();
    if (folder.isEmpty())
        return paths;
    const QFileInfoList manifests =
        QDir(folder).entryInfoList({manifestPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& manifest : manifests) {
        // ".pending-media-4711-ab12.json" loses its prefix and is cut at the dash, giving "4711".
        const QString pid = manifest.fileName().mid(manifestPrefix.size()).section(QLatin1Char('-'), 0, 0);
        if (!processIsRunning(pid.toLongLong())) {
            QFile::remove(manifest.filePath());
            continue;
        }
        QFile file(manifest.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Malformed JSON yields an empty array, so such a manifest adds nothing.
        for (const QJsonValue& each : QJsonDocument::fromJson(file.readAll()).array())
            if (each.isString())
                paths.insert(cleanPath(each.toString()));
    }
    return paths;
}

void pruneUnreferencedBridgeMedia(const QSet<QString>& referenced) {
    const QString folder = mediaFolder();
    const QFileInfo info(folder);
    if (folder.isEmpty() || info.isSymLink() || !info.isDir())
        return;
    QSet<QString> keep = pendingMediaOfRunningPrograms();
    for (const QString& each : referenced)
        keep.insert(cleanPath(each));
    pruneFolder(folder, keep);
}

} // namespace corvane
