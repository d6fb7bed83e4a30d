#pragma once

#include "Projects/ProjectMemoryRecord.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

// The record commands of the command-line program (add, update, supersede, delete) as changes of a
// loaded memory document. Each runs inside the caller's write transaction, and an error it returns rolls
// that transaction back. Every date a change writes is the `now` its caller took once.
namespace corvane::MemoryRecordOperations {

using ProjectMemoryStore::Document;
using ProjectMemoryStore::Record;

// Turns a `<path-or-id>` target into one record: first the record at that path (the active one, else,
// with `includeInactive`, any), then a unique id prefix. A blank target names no record.
MemoryResult<qsizetype> resolveTarget(const QList<Record>& records, const QString& target,
                                      const QDateTime& now, bool includeInactive);

// `path` is already normalised and `content` not blank.
MemoryResult<Record> addRecord(Document& document, const QString& path, const QString& content,
                               const QStringList& tags, const std::optional<QDateTime>& expiresAt,
                               const QDateTime& now);

// Absent inputs leave their field alone; an empty tag list removes every tag. `clearExpiry` wins over
// `expiresAt`.
MemoryResult<Record> updateRecord(Document& document, const QString& target, const QDateTime& now,
                                  const std::optional<QString>& content,
                                  const std::optional<QStringList>& tags, bool clearExpiry,
                                  const std::optional<QDateTime>& expiresAt);

// Retires the target and appends its replacement, linking the two; the replacement's path is `newPath`
// (normalised here) or the target's.
MemoryResult<Record> supersedeRecord(Document& document, const QString& target, const QDateTime& now,
                                     const std::optional<QString>& newPath, const QString& content,
                                     const std::optional<QStringList>& tags,
                                     const std::optional<QDateTime>& expiresAt);

// Removes the target, clears links to it and, when it was the last record of its path, the index lines
// that list that path.
MemoryResult<void> deleteRecord(Document& document, const QString& target, const QDateTime& now);

// The index text without the lines naming exactly `path`: "`path`" anywhere, or a list line "- path"
// whose path does not go on ("- notes/ab" stays when "notes/a" goes).
QString removingIndexLines(const QString& index, const QString& path);

} // namespace corvane::MemoryRecordOperations
