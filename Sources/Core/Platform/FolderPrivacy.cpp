#include "Platform/FolderPrivacy.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

// More links on one path than this is a loop, as the system counts.
constexpr int linkLimit = 40;
// A group's other members named in a refusal, at most.
constexpr qsizetype namedMembers = 3;

QString systemReason(const QString& path) {
    return QStringLiteral("Cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

// As a shell takes it: a path with a space or a quote in it is quoted.
QString shellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_@%+=:,./-]+\\z"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The entries of the user database and the group database are read into a buffer of their own size.
std::vector<char> entryBuffer(int name) {
    const long size = ::sysconf(name);
    return std::vector<char>(size > 0 ? size_t(size) : size_t(16384));
}

QString userName(uid_t uid) {
    std::vector<char> buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_name ? QString::fromLocal8Bit(found->pw_name) : QString::number(uid);
}

// Only this user and root may touch what such an owner holds.
bool trusted(uid_t uid) {
    return uid == ::geteuid() || uid == 0;
}

// The group's name and its members other than this user and root (by the group's list and by the users
// whose own group it is); nothing when the group is not in the group database, as then who is in it
// cannot be told.
struct GroupMembers {
    QString name;
    QStringList others;
};

std::optional<GroupMembers> groupMembers(gid_t gid) {
    std::vector<char> buffer = entryBuffer(_SC_GETGR_R_SIZE_MAX);
    group entry{};
    group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    GroupMembers members{QString::fromLocal8Bit(found->gr_name), {}};
    std::vector<char> userBuffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    for (char** name = found->gr_mem; name && *name; ++name) {
        passwd user{};
        passwd* listed = nullptr;
        while (::getpwnam_r(*name, &user, userBuffer.data(), userBuffer.size(), &listed) == ERANGE)
            userBuffer.resize(userBuffer.size() * 2);
        // A member the user database does not know could be anyone.
        if (!listed || !trusted(listed->pw_uid))
            members.others << QString::fromLocal8Bit(*name);
    }
    // The walk through the user database has one position for the whole program.
    static std::mutex walk;
    const std::lock_guard lock(walk);
    ::setpwent();
    while (const passwd* user = ::getpwent())
        if (user->pw_gid == gid && !trusted(user->pw_uid))
            members.others << QString::fromLocal8Bit(user->pw_name);
    ::endpwent();
    members.others.removeDuplicates();
    return members;
}

QString mendsIt(const QString& command) {
    return QStringLiteral(": `%1` mends it").arg(command);
}

QString ownerMends(const QString& entry) {
    return mendsIt(
               QStringLiteral("sudo chown %1 %2").arg(shellWord(userName(::geteuid())), shellWord(entry))) +
           QStringLiteral(", or so does a folder of your own");
}

// Why `entry` (inspected as `info`) is not to be trusted for who owns it, or nothing.
std::optional<QString> ownerRefusal(const QString& entry, const struct stat& info) {
    if (trusted(info.st_uid))
        return std::nullopt;
    return QStringLiteral("%1 belongs to another user (%2), who may replace what is in it")
               .arg(entry, userName(info.st_uid)) +
           ownerMends(entry);
}

// Why others may write `folder` (inspected as `info`), or nothing when only this user and root may.
std::optional<QString> writersRefusal(const QString& folder, const struct stat& info) {
    const bool anyone = (info.st_mode & S_IWOTH) != 0;
    QString group;
    if ((info.st_mode & S_IWGRP) != 0) {
        // Only the user's own group and root's are judged by their members: a user database that is not
        // listed whole (a directory service) hides whose own group another one is.
        const auto members = groupMembers(info.st_gid);
        if (!members)
            group = QStringLiteral("its group %1, which is not in the group database").arg(info.st_gid);
        else if (info.st_gid != ::getegid() && info.st_gid != 0)
            group = QStringLiteral("its group %1, which is neither yours nor root's").arg(members->name);
        else if (!members->others.isEmpty())
            group = QStringLiteral("its group %1, whose members include %2")
                        .arg(members->name, members->others.mid(0, namedMembers).join(QStringLiteral(", ")));
    }
    if (!anyone && group.isEmpty())
        return std::nullopt;
    const QString word = shellWord(folder);
    if (!anyone)
        return QStringLiteral("%1 is writable by other users, through %2").arg(folder, group) +
               mendsIt(QStringLiteral("chmod g-w ") + word);
    return QStringLiteral("%1 is writable by other users").arg(folder) +
           mendsIt((group.isEmpty() ? QStringLiteral("chmod o-w ") : QStringLiteral("chmod go-w ")) + word);
}

// `folder` (inspected as `info`) as the folder that holds `entry`, whose owner is `entryOwner`: what others
// may write in it they may rename, and put their own in its place. A sticky folder lets only an entry's
// owner, the folder's owner and root rename it.
std::optional<QString> aboveRefusal(const QString& folder, const struct stat& info, uid_t entryOwner) {
    if ((info.st_mode & S_ISVTX) != 0 && trusted(entryOwner))
        return std::nullopt;
    return writersRefusal(folder, info);
}

std::optional<QString> refusalFrom(const QString& path, int links) {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder = QStringLiteral("/");
    struct stat above {};
    if (::stat("/", &above) != 0)
        return systemReason(folder);
    if (auto refused = ownerRefusal(folder, above))
        return refused;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString entry = (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + parts[i];
        const QByteArray native = QFile::encodeName(entry);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0)
            return systemReason(entry);
        // What another user owns is theirs to change, wherever it stands: named before the folder that
        // holds it, which is at fault only for what its writers could do.
        if (auto refused = ownerRefusal(entry, info))
            return refused;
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
    // The folder itself: this user's (not even root's: the files go in it), and writable by no one else,
    // sticky or not.
    if (above.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (%2)").arg(folder, userName(above.st_uid)) +
               ownerMends(folder);
    return writersRefusal(folder, above);
}

} // namespace

std::optional<QString> folderPrivacyRefusal(const QString& path) {
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("%1 is not an absolute path").arg(path);
    return refusalFrom(path, 0);
}

} // namespace corvane
