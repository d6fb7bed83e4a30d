#pragma once

#include "Projects/MemoryRows.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace corvane {
class SQLiteDatabase;
}

// How a change of a project's memory reaches its tables: the one place that turns a document (or the
// part of it a call read) into row deletions and insertions. Whole-document writes and writes that read
// only the rows they need both go through here, so they cannot store different bytes.
namespace corvane::ProjectMemoryStore {

// The rows a transaction read or wrote: the whole database, or the part of it a call selected.
struct StoredState {
    std::optional<QString> indexValue;
    QHash<QString, RecordRow> records;              // by id
    std::optional<QHash<QString, TopicRow>> topics; // by name, when known
};

// The part of the database a write covers: every record of these paths was read, and nothing else
// needs to be looked at. Without a scope, the write covers the whole database.
using WriteScope = std::optional<QSet<QString>>;

// Leaves the tables holding exactly the index and records given, as a full rewrite of that document
// would (records in `scope`'s paths only, when there is a scope). With `previous` (the rows as this
// transaction read them) only differing rows are deleted and inserted; a stored row that reads back the
// same but is not in the canonical form, or a topic row that does not mirror its records, is rewritten.
// Topic rows of paths whose record expired since the last write go too. Fails, changing nothing that
// the caller commits, on a path that does not normalise, two active records at one path or two records
// with one id.
MemoryResult<StoredState> writeDocument(SQLiteDatabase& db, const QString& index,
                                        const QList<Record>& records, const StoredState* previous,
                                        const WriteScope& scope = std::nullopt);

} // namespace corvane::ProjectMemoryStore
