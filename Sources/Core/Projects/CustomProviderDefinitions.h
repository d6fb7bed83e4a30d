#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <functional>
#include <optional>

// The custom provider definitions live as one record, "custom_providers", in the memory of the global
// memory project. The definitions travel in their JSON form (an array of objects, dates as seconds since
// 2001-01-01); the provider store owns their fields.
namespace corvane::ProjectMemoryStore {

MemoryResult<void> saveCustomProviderDefinitions(const QJsonArray& definitions, const QString& projectPath);
// Empty when there is no current record; a record whose text is not a JSON array fails.
MemoryResult<QJsonArray> loadCustomProviderDefinitions(const QString& projectPath);
// Reads the stored definitions and writes what `change` makes of them in one write transaction, so a
// change made by the other program meanwhile waits for this one and neither is lost. `change` is told why
// the stored record does not decode instead (what it returns then replaces that record); it may be called
// more than once and must give the same for the same input.
using CustomProviderDefinitionsChange = std::function<QJsonArray(const MemoryResult<QJsonArray>& stored)>;
MemoryResult<void> updateCustomProviderDefinitions(const QString& projectPath,
                                                   const CustomProviderDefinitionsChange& change);

// What tells one state of a project's memory database from another, cheaply enough to ask before every
// command: the file's identity, size and modification and change times, from one `stat`. A file changed
// within the last 200 ms has none, as a second change within the same tick of the file system's clock
// would leave those times as they are; nor has a missing file. Without a stamp the caller reads.
std::optional<QByteArray> databaseChangeStamp(const QString& databaseFile);

} // namespace corvane::ProjectMemoryStore
