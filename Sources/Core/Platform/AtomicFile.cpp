#include "Platform/AtomicFile.h"

#include "Platform/FolderPrivacy.h"
#include "Platform/Logging.h"
#include "Platform/UnreadableDataFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                 QFileDevice::Permissions permissions) {
    // The new content is renamed over the target, which would swap a device, pipe or folder (say
    // /dev/stdout) for a plain file.
    if (const QFileInfo target(path); target.exists() && !target.isFile())
        return std::unexpected(QStringLiteral("not a regular file"));
    // Unbuffered, and written in a loop: a short write is followed by another, which fails with the system's
    // reason (a full disk, a file-size limit). Qt reports a short write, or a flush that fails at commit,
    // without a reason ("Unknown error").
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(file.errorString());
    if (permissions != QFileDevice::Permissions{} && !file.setPermissions(permissions))
        return std::unexpected(file.errorString());
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return std::unexpected(reason);
        }
        written += n;
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

QString moveCorruptFileAside(const QString& path, bool recorded) {
    if (!QFileInfo::exists(path))
        return {};
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        qCWarning(lcPersistence) << "Could not move corrupt file aside:" << path;
        return {};
    }
    qCWarning(lcPersistence) << "Moved undecodable file" << path << "to" << target;
    // Most of these moves happen at start-up, before a front can tell the user: the record keeps them.
    if (recorded)
        UnreadableDataFiles::shared().record(target);
    return target;
}

bool ensurePrivateDirectory(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    return keepToOwner(path);
}

bool keepToOwner(const QString& path) {
    // A folder that is private already keeps its mode untouched: setting it again would still write the
    // folder's metadata, on every memory call an agent makes.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    return ::chmod(native.constData(), info.st_mode & ~mode_t(S_IRWXG | S_IRWXO) & 07777) == 0;
}

namespace {

// The folder's own entry, opened without following a link and checked through the descriptor, so what
// is checked is what is used: refused unless it is a directory of this user. -1 with the reason otherwise.
std::expected<int, QString> openOwnFolder(const QString& path, const QByteArray& native) {
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return std::unexpected(QStringLiteral("%1 is not a plain folder").arg(path));
        return std::unexpected(
            QStringLiteral("Cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat info {};
    QString refusal;
    if (::fstat(fd, &info) != 0)
        refusal =
            QStringLiteral("Cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    else if (!S_ISDIR(info.st_mode))
        refusal = QStringLiteral("%1 is not a plain folder").arg(path);
    else if (info.st_uid != ::geteuid())
        refusal = QStringLiteral("%1 belongs to another user").arg(path);
    if (refusal.isEmpty())
        return fd;
    ::close(fd);
    return std::unexpected(refusal);
}

} // namespace

std::expected<void, QString> makePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(
            QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const auto fd = openOwnFolder(path, native);
    if (!fd)
        return std::unexpected(fd.error());
    struct stat info {};
    const bool narrowed =
        ::fstat(*fd, &info) == 0 && ((info.st_mode & 07777) == 0700 || ::fchmod(*fd, 0700) == 0);
    const int error = errno;
    ::close(*fd);
    if (!narrowed)
        return std::unexpected(
            QStringLiteral("Cannot protect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    return {};
}

std::expected<void, QString> checkOwnFolder(const QString& path) {
    const auto fd = openOwnFolder(path, QFile::encodeName(path));
    if (!fd)
        return std::unexpected(fd.error());
    struct stat info {};
    const bool inspected = ::fstat(*fd, &info) == 0;
    ::close(*fd);
    if (!inspected)
        return std::unexpected(QStringLiteral("Cannot inspect %1").arg(path));
    if (auto refused = folderPrivacyRefusal(path))
        return std::unexpected(*refused);
    return {};
}

} // namespace corvane
