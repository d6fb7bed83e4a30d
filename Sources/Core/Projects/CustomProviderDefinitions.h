#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QJsonArray>
#include <QString>

// The custom provider definitions live as one record, "custom_providers", in the memory of the global
// memory project. The definitions travel in their JSON form (an array of objects, dates as seconds since
// 2001-01-01); the provider store owns their fields.
namespace corvane::ProjectMemoryStore {

MemoryResult<void> saveCustomProviderDefinitions(const QJsonArray& definitions, const QString& projectPath);
// Empty when there is no current record; a record whose text is not a JSON array fails.
MemoryResult<QJsonArray> loadCustomProviderDefinitions(const QString& projectPath);

} // namespace corvane::ProjectMemoryStore
