#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <expected>

namespace corvane {

// Replaces `path` with `bytes` so that a reader sees the old or the new content, never a part. An
// existing target that is not a regular file is refused. The error text says what failed.
std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                 QFileDevice::Permissions permissions = {});

// Moves a data file that can no longer be decoded out of the way as `<name>.corrupt-<timestamp>` so
// that the next write cannot destroy it. Returns the new path, or an empty text when nothing moved.
// `recorded`: the move is recorded for the fronts as a file whose content is lost (false where the caller
// records what became of it).
QString moveCorruptFileAside(const QString& path, bool recorded = true);

// Creates `path` (and its parents) when missing and keeps it to its owner (keepToOwner).
bool ensurePrivateDirectory(const QString& path);

// Takes away what the group and others may do with `path`, and nothing else: a folder the user made
// read-only stays read-only. False when it cannot be inspected or changed.
bool keepToOwner(const QString& path);

// A folder for files other users must not reach or redirect: created 0700 when missing (its parent must
// exist); an existing entry must be a real directory, not a link, owned by this user, and its mode is
// narrowed to 0700. The error text says which check failed.
std::expected<void, QString> makePrivateFolder(const QString& path);

// An existing folder that no other user can reach into or swap: a real directory, not a link, owned by
// this user, private by folderPrivacyRefusal from the root down. Only checks; the error text says which
// check failed.
std::expected<void, QString> checkOwnFolder(const QString& path);

} // namespace corvane
