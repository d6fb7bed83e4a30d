#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QByteArray>
#include <QString>

namespace corvane::ProjectMemoryStore {

// The pseudo-project that holds memory shared by every project (the custom-provider definitions).
// Anchored at the root so that every process reaches the same database, whatever its working folder.
inline const QString globalMemoryProjectPath = QStringLiteral("/corvane-global-memory");

// Where a project's memory lives, worked out once per call and handed to every step that needs it.
//
// The canonical path is the given path made absolute against the current folder, "." and ".." removed,
// symbolic links along its existing part resolved, without a trailing slash. It is formed from the file
// system's own bytes: two folders whose names are not valid UTF-8 must not share one memory, so the key
// is the SHA-256 of those bytes (for a UTF-8 path they are its UTF-8 form, so no key changes).
struct ProjectLocation {
    QByteArray canonicalBytes;
    QString canonicalPath; // for people: the bytes decoded, invalid sequences replaced
    QString key;           // 64 lower-case hexadecimal digits

    static ProjectLocation of(const QString& projectPath);
    static ProjectLocation ofBytes(const QByteArray& projectPath);

    // <appDataDirectory>/Projects/<key>, created private to the user when missing.
    MemoryResult<QString> directory() const;
    // The project's database file inside directory().
    MemoryResult<QString> databasePath() const;
};

QString canonicalProjectPath(const QString& projectPath);
QString projectKey(const QString& projectPath);
// The project's folder in the application data directory, created when missing.
MemoryResult<QString> projectDirectory(const QString& projectPath);
// The project's database file (its folder is created when missing).
MemoryResult<QString> databasePath(const QString& projectPath);

} // namespace corvane::ProjectMemoryStore
