#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <optional>

// The custom provider definitions live as one record, "custom_providers", in the memory of the global
// memory project. The definitions travel in their JSON form (an array of objects, dates as seconds since
// 2001-01-01); the provider store owns their fields.
namespace corvane::ProjectMemoryStore {

MemoryResult<void> saveCustomProviderDefinitions(const QJsonArray& definitions, const QString& projectPath);
// Empty when there is no current record; a record whose text is not a JSON array fails.
MemoryResult<QJsonArray> loadCustomProviderDefinitions(const QString& projectPath);

// What tells one state of a project's memory database from another, cheaply enough to ask before every
// command: the file's identity, size and modification time, and SQLite's own change counter from its
// header, which every committed write advances (a timestamp alone misses two writes within one tick).
// None while there is no database file; then nothing is known and the caller reads.
std::optional<QByteArray> databaseChangeStamp(const QString& databaseFile);

} // namespace corvane::ProjectMemoryStore
