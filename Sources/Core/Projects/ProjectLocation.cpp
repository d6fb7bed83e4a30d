#include "Projects/ProjectLocation.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"
#include "Projects/Sha256Hex.h"

#include <QFile>
#include <QList>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::ProjectMemoryStore {

namespace {

QByteArray currentFolderBytes() {
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    while (::getcwd(buffer.data(), size_t(buffer.size())) == nullptr) {
        if (errno != ERANGE)
            return QByteArrayLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.constData());
}

// "." and empty segments dropped, ".." takes the previous segment away (never above the root).
QByteArray cleanAbsolute(const QByteArray& path) {
    QList<QByteArray> kept;
    for (const QByteArray& segment : path.split('/')) {
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    QByteArray result;
    for (const QByteArray& segment : kept)
        result += '/' + segment;
    return result.isEmpty() ? QByteArrayLiteral("/") : result;
}

bool exists(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0;
}

QByteArray canonicalBytesOf(const QByteArray& projectPath) {
    QByteArray path = projectPath;
    if (!path.startsWith('/'))
        path = currentFolderBytes() + '/' + path;
    path = cleanAbsolute(path);

    // Resolve links along the part of the path that exists; the rest is kept as written.
    QByteArray existing = path;
    QByteArray rest;
    while (existing != "/" && !exists(existing)) {
        const qsizetype slash = existing.lastIndexOf('/');
        rest = existing.mid(slash) + rest;
        existing = slash > 0 ? existing.left(slash) : QByteArrayLiteral("/");
    }
    QByteArray resolved = existing;
    if (char* real = ::realpath(existing.constData(), nullptr)) {
        resolved = QByteArray(real);
        std::free(real);
    }
    if (resolved == "/")
        resolved.clear();
    QByteArray result = resolved + rest;
    if (result.isEmpty())
        return QByteArrayLiteral("/");
    while (result.size() > 1 && result.endsWith('/'))
        result.chop(1);
    return result;
}

} // namespace

ProjectLocation ProjectLocation::ofBytes(const QByteArray& projectPath) {
    ProjectLocation location;
    location.canonicalBytes = canonicalBytesOf(projectPath);
    location.canonicalPath = QFile::decodeName(location.canonicalBytes);
    location.key = sha256Hex(location.canonicalBytes);
    return location;
}

ProjectLocation ProjectLocation::of(const QString& projectPath) {
    return ofBytes(QFile::encodeName(projectPath));
}

MemoryResult<QString> ProjectLocation::directory() const {
    const auto base = appDataDirectory();
    if (!base)
        return memoryFailure(ProjectMemoryError::Code::storageUnavailable);
    const QString projects = *base + QStringLiteral("/Projects");
    const QString folder = projects + QLatin1Char('/') + key;
    // Both levels hold conversation transcripts and memory: private to the user, tightened when an
    // older version left them open.
    if (!ensurePrivateDirectory(projects) || !ensurePrivateDirectory(folder))
        return memoryFailure(ProjectMemoryError::Code::fileSystem,
                             QStringLiteral("Could not create the folder %1.").arg(folder));
    return folder;
}

MemoryResult<QString> ProjectLocation::databasePath() const {
    return transform(directory(),
                     [](const QString& folder) { return folder + QStringLiteral("/project.sqlite"); });
}

QString canonicalProjectPath(const QString& projectPath) {
    return ProjectLocation::of(projectPath).canonicalPath;
}

QString projectKey(const QString& projectPath) {
    return ProjectLocation::of(projectPath).key;
}

MemoryResult<QString> projectDirectory(const QString& projectPath) {
    return ProjectLocation::of(projectPath).directory();
}

MemoryResult<QString> databasePath(const QString& projectPath) {
    return ProjectLocation::of(projectPath).databasePath();
}

} // namespace corvane::ProjectMemoryStore
