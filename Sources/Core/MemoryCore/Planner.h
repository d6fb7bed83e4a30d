#pragma once

#include "MemoryCore/Rows.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// How a change of a project's memory reaches its tables: the one place that turns a document (or the
// part of it a call read) into row deletions and insertions. Whole-document writes and writes that read
// only the rows they need both go through here, so they cannot store different bytes.
namespace corvane::memorycore {

// The rows a transaction read or wrote: the whole database, or the part of it a call selected.
struct StoredState {
    std::optional<std::string> indexValue;
    std::unordered_map<std::string, RecordRow> records;              // by id
    std::optional<std::unordered_map<std::string, TopicRow>> topics; // by name, when known
};

// The part of the database a write covers: every record of these paths was read, and nothing else
// needs to be looked at. Without a scope, the write covers the whole database.
using WriteScope = std::optional<std::set<std::string>>;

// Leaves the tables holding exactly the index and records given, as a full rewrite of that document
// would (records in `scope`'s paths only, when there is a scope). With `previous` (the rows as this
// transaction read them) only differing rows are deleted and inserted; a stored row that reads back the
// same but is not in the canonical form, or a topic row that does not mirror its records, is rewritten.
// Topic rows of paths whose record expired since the last write go too. Fails, changing nothing that
// the caller commits, on a path that does not normalise, two active records at one path or two records
// with one id.
Result<StoredState> writeDocument(SQLiteDatabase& db, const std::string& index,
                                  const std::vector<Record>& records, const StoredState* previous,
                                  const WriteScope& scope = std::nullopt);
// The same for records the caller has done with: they are let go of once their rows are made, before
// anything is written, so that a large text is not held both as text and as its row's base64. The rows
// the tables hold afterwards are not kept either.
Result<void> writeDocument(SQLiteDatabase& db, const std::string& index, std::vector<Record>&& records,
                           const StoredState* previous, const WriteScope& scope = std::nullopt);

} // namespace corvane::memorycore
