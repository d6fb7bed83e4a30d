/*
 * Answers a project memory search given in Qt values. The query is converted to the core's form,
 * then readAsStored runs the core's listing against the open database, and the listing hands over
 * its text piece by piece. The pieces gather in one UTF-8 string, converted to a QString only once
 * the read has succeeded. The overload taking a path resolves it to a location and forwards.
 */
#include "Projects/ProjectMemorySearch.h"

#include "MemoryCore/MemoryListings.h"
#include "MemoryCore/MemorySearch.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemoryStore.h"

#include <QDir>
#include <QFile>

namespace corvane::ProjectMemoryStore {

namespace {

using namespace bridge;
namespace MemorySearch = memorycore::MemorySearch;

// A missing query is passed on as nullopt, not as an empty text, so the two stay distinct for the
// core.
MemorySearch::Query coreQuery(const std::optional<QString>& query, bool full, const QStringList& tags,
                              bool includeAll) {
    return MemorySearch::makeQuery(query ? std::optional(coreText(*query)) : std::nullopt, coreTexts(tags),
                                   full, includeAll);
}

} // namespace

MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const ProjectLocation& location, const QDateTime& now) {
    const MemorySearch::Query wanted = coreQuery(query, full, tags, includeAll);
    // Sorted runs of a large result wait in unnamed files.
    const std::string spillFolder = QFile::encodeName(QDir::tempPath()).toStdString();
    std::string text;
    auto listed = readAsStored(location, [&](memorycore::SQLiteDatabase& db, const std::string& index) {
        // readAsStored can make its core call a second time after a migration, so each run starts
        // from an empty text; pieces left by an earlier run would otherwise stand before the
        // result.
        text.clear();
        return memorycore::MemoryListings::search(
            memorycore::MemoryListings::Context{db, index, coreTime(now), spillFolder}, wanted,
            [&text](std::string_view piece) -> memorycore::Result<void> {
                text += piece;
                return {};
            });
    });
    // Text gathered before a failure is dropped, so a caller never gets half a listing.
    if (!listed)
        return std::unexpected(listed.error());
    return qtText(text);
}

MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const QString& projectPath, const QDateTime& now) {
    return search(query, full, tags, includeAll, ProjectLocation::of(projectPath), now);
}

} // namespace corvane::ProjectMemoryStore
