#pragma once

#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QByteArray>
#include <optional>

// One-way migration of the older encrypted memory files ("ProjectMemory/<key>.json.enc", AES-256-GCM)
// into a project's database, the first time the database is read (again at later reads while an attempt
// could not reach what it needs).
namespace corvane::ProjectMemoryStore {

// <appDataDirectory>/ProjectMemory/<project key>.json.enc; creates the folder.
MemoryResult<QString> legacyMemoryFileURL(const ProjectLocation& location);

// The legacy document of the project, or nothing when there is no file or what it holds cannot be opened
// (then logged). Fails when the legacy location itself cannot be formed, and, logged, when this attempt
// could not reach the file, the key store or the cipher: the memory is then left unmarked, for the next
// read to try again.
MemoryResult<std::optional<Document>> migrateEncryptedMemory(const ProjectLocation& location);

// The decrypted inner JSON turned into a document (index normalised, topics become records).
MemoryResult<Document> documentFromLegacyJSON(const QByteArray& plaintext);

} // namespace corvane::ProjectMemoryStore
