#pragma once

#include "MemoryCore/Location.h"
#include "MemoryCore/Reader.h"
#include "MemoryCore/Record.h"

#include <functional>
#include <string>
#include <string_view>

// Storage of project memory: one SQLite file per project at <data folder>/Projects/<project key>/
// project.sqlite, private to the user. The desktop program writes the same files, byte for byte alike.
//
// Every operation opens its own connection, does all its work inside one transaction and closes the
// file again; nothing is cached between calls. Writes take an immediate transaction, which serialises
// the desktop program and every run of the command-line program on the same file; a caller that finds
// the database busy waits up to 3000 ms and then fails with `sqliteFailed`. A read of a database that is
// already current writes nothing. A memory never written here while an older encrypted file waits for
// it fails with `legacyMigrationPending`, changing nothing.
namespace corvane::memorycore {

// The whole memory of the project: every record of every status, ordered by path, then newest update
// first. Creates and upgrades the database when needed.
Result<Document> load(const ProjectLocation& location);
Result<Document> load(std::string_view projectPath);

// Replaces everything stored for the project with the document's index and records (the version is
// ignored). Fails, changing nothing, on a path that does not normalise, two active records at one path
// or two records with one id.
Result<void> save(const Document& document, const ProjectLocation& location);
Result<void> save(const Document& document, std::string_view projectPath);

// Replaces everything stored for the project with what `fill` writes into the emptied tables, in one
// write transaction with the large page cache: when `fill` fails, the stored memory stays as it was.
using Refill = std::function<Result<void>(SQLiteDatabase& db)>;
Result<void> replace(const ProjectLocation& location, const Refill& fill);

// Read-modify-write under one transaction: reads the memory, lets `change` edit it and writes it back
// (only the rows that changed). A failure of `change` rolls everything back and is returned as is.
using DocumentChange = std::function<Result<void>(Document&)>;
Result<void> update(const ProjectLocation& location, const DocumentChange& change);
Result<void> update(std::string_view projectPath, const DocumentChange& change);

// Hands every record of the project to `visit`, one at a time and in no particular order, without holding
// the whole memory at once, and gives the index. Brings the database up to date first when needed.
Result<std::string> scan(const ProjectLocation& location, const std::function<void(Record&&)>& visit);

// The index and the selected records, with every record sharing a path with one of them, ordered as
// `load` orders them. Brings the database up to date first when needed.
Result<Document> read(const ProjectLocation& location, const Selection& selection);

// Runs `read` inside one read transaction over a memory that can be read as it stands (brought up to
// date first when needed, as `scan` does), with the connection and the index text. Nothing is decided
// about the memory before `read` runs, so a caller that prints as it reads has printed nothing when
// this fails first (`legacyMigrationPending` among others).
using StoredRead = std::function<Result<void>(SQLiteDatabase& db, const std::string& index)>;
Result<void> readAsStored(const ProjectLocation& location, const StoredRead& read);

// `update` over the selected part of the memory: `change` sees the index and the records `read` would
// give, and the stored result is what `update` of the whole memory with the same change stores. A change
// that reaches a path outside the selection is run again on the whole memory.
Result<void> update(const ProjectLocation& location, const Selection& selection,
                    const DocumentChange& change);

} // namespace corvane::memorycore
