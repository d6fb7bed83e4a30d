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
// command: the file's identity, size and modification and change times, from one `stat`. A file changed
// within the last 200 ms has none, as a second change within the same tick of the file system's clock
// would leave those times as they are; nor has a missing file. Without a stamp the caller reads.
std::optional<QByteArray> databaseChangeStamp(const QString& databaseFile);

} // namespace corvane::ProjectMemoryStore
