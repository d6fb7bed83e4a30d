#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace corvane::test {

// Groups as the account files themselves have them, read apart from the code that judges folders: who
// is in a group by its member list or as their own group. Header only.

// The lines of an account file, split at its colons.
inline QList<QStringList> accountFileLines(const char* path) {
    QFile file(QString::fromLatin1(path));
    QList<QStringList> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << QString::fromLocal8Bit(line).split(QLatin1Char(':'));
    return lines;
}

inline QString thisUsersName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

inline bool groupIsListed(gid_t group) {
    const auto entries = accountFileLines("/etc/group");
    return std::any_of(entries.begin(), entries.end(), [&](const QStringList& entry) {
        return entry.size() > 2 && entry[2].toUInt() == group;
    });
}

// Whether anyone but this user and root is in the group.
inline bool groupHasOthers(gid_t group) {
    for (const QStringList& user : accountFileLines("/etc/passwd"))
        if (user.size() > 3 && user[3].toUInt() == group && user[2].toUInt() != ::geteuid() &&
            user[2].toUInt() != 0)
            return true;
    const QString me = thisUsersName();
    for (const QStringList& entry : accountFileLines("/etc/group"))
        if (entry.size() > 3 && entry[2].toUInt() == group)
            for (const QString& member : entry[3].split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (member != me && member != QLatin1String("root"))
                    return true;
    return false;
}

// This user's own group where nobody else is in it.
inline std::optional<gid_t> privateGroup() {
    const gid_t own = ::getegid();
    return groupIsListed(own) && !groupHasOthers(own) ? std::optional<gid_t>(own) : std::nullopt;
}

// A listed group another user is in: the own group of a user of the system.
inline std::optional<gid_t> sharedGroup() {
    for (const QStringList& user : accountFileLines("/etc/passwd"))
        if (user.size() > 3 && user[2].toUInt() != ::geteuid() && user[2].toUInt() != 0 &&
            groupIsListed(user[3].toUInt()))
            return user[3].toUInt();
    return std::nullopt;
}

// A listed group nobody is in, neither this user's own nor root's.
inline std::optional<gid_t> emptyGroup() {
    for (const QStringList& entry : accountFileLines("/etc/group"))
        if (entry.size() > 3 && entry[3].isEmpty() && entry[2].toUInt() != ::getegid() &&
            entry[2].toUInt() != 0 && !groupHasOthers(entry[2].toUInt()))
            return entry[2].toUInt();
    return std::nullopt;
}

} // namespace corvane::test
