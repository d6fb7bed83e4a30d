#pragma once

#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Search over one project's memory: every record is matched and scored, the best first, each shown as
// a short block with a summary. An empty search shows the memory tree.
namespace corvane::ProjectMemoryStore {

MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const ProjectLocation& location, const QDateTime& now);
MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const QString& projectPath, const QDateTime& now);
// The same over a document already loaded.
QString searchDocument(const Document& document, const std::optional<QString>& query, bool full,
                       const QStringList& tags, bool includeAll, const QDateTime& now);

// `requiredTags` and `terms` are lower-cased.
bool searchMatches(const Record& record, bool includeAll, const QDateTime& now,
                   const QStringList& requiredTags, bool full, const QStringList& terms);
int searchScore(const Record& record, const QStringList& terms, const QStringList& requiredTags, bool full);
QString searchResultText(const Record& record, const QStringList& terms, bool full, const QDateTime& now);
QString searchExcerpt(const QString& text, const QStringList& terms);

} // namespace corvane::ProjectMemoryStore
