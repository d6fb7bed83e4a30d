#pragma once

#include "Projects/ProjectMemoryRecord.h"

#include <QString>
#include <functional>

// Storage of project memory: one SQLite file per project at
// <appDataDirectory>/Projects/<sha256 of the canonical project path>/project.sqlite.
//
// Every operation opens its own connection, does all its work inside one "BEGIN IMMEDIATE" transaction
// and closes the file again; nothing is cached between calls. The immediate transaction serialises the
// desktop program and every run of the command-line program on the same file; a caller that finds the
// database busy waits up to 3000 ms and then fails with `sqliteFailed`. Calls are synchronous and safe
// to make from any thread.
namespace corvane::ProjectMemoryStore {

// The pseudo-project that holds memory shared by every project (the custom-provider definitions).
// Anchored at the root so that every process reaches the same database, whatever its working folder.
inline const QString globalMemoryProjectPath = QStringLiteral("/corvane-global-memory");

// The path made absolute against the current folder, "." and ".." removed, symbolic links along its
// existing part resolved, without a trailing slash.
QString canonicalProjectPath(const QString& projectPath);
// 64 lower-case hexadecimal digits: SHA-256 of the canonical path's UTF-8 bytes.
QString projectKey(const QString& projectPath);
// The project's folder in the application data directory, created when missing.
MemoryResult<QString> projectDirectory(const QString& projectPath);
// The project's database file (its folder is created when missing).
MemoryResult<QString> databasePath(const QString& projectPath);

// The whole memory of the project: every record of every status, ordered by path, then newest update
// first. Creates and upgrades the database when needed.
MemoryResult<Document> load(const QString& projectPath);

// Replaces everything stored for the project with the document's index and records (the version is
// ignored). Fails, changing nothing, on a path that does not normalise, two active records at one path
// or two records with one id.
MemoryResult<void> save(const Document& document, const QString& projectPath);

// Read-modify-write under one transaction: reads the memory, lets `change` edit it and writes it back
// (only the rows that changed). A failure of `change` rolls everything back and is returned as is.
using DocumentChange = std::function<MemoryResult<void>(Document&)>;
MemoryResult<void> update(const QString& projectPath, const DocumentChange& change);

} // namespace corvane::ProjectMemoryStore
