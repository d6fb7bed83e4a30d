#include "Platform/FolderPrivacy.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// More links on one path than this is a loop, as the system counts.
constexpr int linkLimit = 40;

QString systemReason(const QString& path) {
    return QStringLiteral("Cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool ownedByUserOrRoot(const struct stat& info) {
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// `folder` (already inspected as `info`) as a folder above `entry`, whose owner is `entryOwner`.
std::optional<QString> aboveRefusal(const QString& folder, const struct stat& info, uid_t entryOwner) {
    if (!ownedByUserOrRoot(info))
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::nullopt;
    if ((info.st_mode & S_ISVTX) != 0 && entryOwner == ::geteuid())
        return std::nullopt;
    return QStringLiteral("%1 is writable by other users").arg(folder);
}

std::optional<QString> refusalFrom(const QString& path, int links) {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder = QStringLiteral("/");
    struct stat above {};
    if (::stat("/", &above) != 0)
        return systemReason(folder);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString entry = (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + parts[i];
        const QByteArray native = QFile::encodeName(entry);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0)
            return systemReason(entry);
        // The link's own entry must be safe where it stands; where it leads is judged from the root.
        if (auto refused = aboveRefusal(folder, above, info.st_uid))
            return refused;
        if (S_ISLNK(info.st_mode)) {
            if (++links > linkLimit)
                return QStringLiteral("%1 leads through too many links").arg(path);
            QByteArray target(info.st_size > 0 ? info.st_size + 1 : PATH_MAX, '\0');
            const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
            if (length < 0)
                return systemReason(entry);
            target.truncate(length);
            QString resolved = QFile::decodeName(target);
            if (!QDir::isAbsolutePath(resolved))
                resolved = folder + QLatin1Char('/') + resolved;
            for (qsizetype rest = i + 1; rest < parts.size(); ++rest)
                resolved += QLatin1Char('/') + parts[rest];
            return refusalFrom(resolved, links);
        }
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("%1 is not a folder").arg(entry);
        folder = entry;
        above = info;
    }
    // The folder itself: this user's, and writable by no one else, sticky or not.
    if (above.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((above.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("%1 is writable by other users").arg(folder);
    return std::nullopt;
}

} // namespace

std::optional<QString> folderPrivacyRefusal(const QString& path) {
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("%1 is not an absolute path").arg(path);
    return refusalFrom(path, 0);
}

} // namespace corvane
