#pragma once

#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Search over one project's memory: every record is matched and scored, the best first, each shown as
// a short block with a summary. An empty search shows the memory tree. The rules are the memory core's
// (MemorySearch, MemoryListings), the ones the command-line program's search follows: this is their Qt
// face, so that the chat, the window and the command line give one answer.
namespace corvane::ProjectMemoryStore {

// Matched as the table is read, without loading the whole memory.
MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const ProjectLocation& location, const QDateTime& now);
MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const QString& projectPath, const QDateTime& now);

} // namespace corvane::ProjectMemoryStore
