#pragma once

#include "MemoryCore/Store.h"
#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Storage of project memory: one SQLite file per project at
// <appDataDirectory>/Projects/<project key>/project.sqlite, private to the user. The rules live in the
// memory core, which the command-line program uses directly, so both store the same bytes.
//
// Every operation opens its own connection, does all its work inside one transaction and closes the
// file again; nothing is cached between calls. Writes take an immediate transaction, which serialises
// the desktop program and every run of the command-line program on the same file; a caller that finds
// the database busy waits up to 3000 ms and then fails with `sqliteFailed`. A read of a database that is
// already current writes nothing. Calls are synchronous and safe to make from any thread.
namespace corvane::ProjectMemoryStore {

// The records a call needs, so that its cost does not grow with the size of the memory.
struct Selection {
    // Every record at these paths (given normalised).
    QStringList paths;
    // A `<path-or-id>`: the records at its path; when none of them counts (see `currentOnly`), also
    // every record whose id starts with it, ignoring letter case.
    std::optional<QString> target;
    // For `target`: only a current record at the path counts, else any record does.
    bool currentOnly = false;
    // Also every record that links to a selected one (supersedes or is superseded by it).
    bool withLinks = false;
};

// The whole memory of the project: every record of every status, ordered by path, then newest update
// first. Creates and upgrades the database when needed.
MemoryResult<Document> load(const ProjectLocation& location);
MemoryResult<Document> load(const QString& projectPath);

// Replaces everything stored for the project with the document's index and records (the version is
// ignored). Fails, changing nothing, on a path that does not normalise, two active records at one path
// or two records with one id.
MemoryResult<void> save(const Document& document, const ProjectLocation& location);
MemoryResult<void> save(const Document& document, const QString& projectPath);

// Read-modify-write under one transaction: reads the memory, lets `change` edit it and writes it back
// (only the rows that changed). A failure of `change` rolls everything back and is returned as is.
using DocumentChange = std::function<MemoryResult<void>(Document&)>;
MemoryResult<void> update(const ProjectLocation& location, const DocumentChange& change);
MemoryResult<void> update(const QString& projectPath, const DocumentChange& change);

// Hands every record of the project to `visit`, one at a time and in no particular order, without holding
// the whole memory at once, and gives the index. Brings the database up to date first when needed.
MemoryResult<QString> scan(const ProjectLocation& location, const std::function<void(Record&&)>& visit);

// The index and the selected records, with every record sharing a path with one of them, ordered as
// `load` orders them. Brings the database up to date first when needed.
MemoryResult<Document> read(const ProjectLocation& location, const Selection& selection);

// Runs `read` over the memory as it stands, as the core's readAsStored does (search, export and the other
// listings of the core, written as the table is read), after bringing in an older encrypted memory when
// one waits.
MemoryResult<void> readAsStored(const ProjectLocation& location, const memorycore::StoredRead& read);

// `update` over the selected part of the memory: `change` sees the index and the records `read` would
// give, and the stored result is what `update` of the whole memory with the same change stores. A change
// that reaches a path outside the selection is run again on the whole memory.
MemoryResult<void> update(const ProjectLocation& location, const Selection& selection,
                          const DocumentChange& change);

} // namespace corvane::ProjectMemoryStore
