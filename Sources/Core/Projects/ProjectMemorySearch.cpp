#include "Projects/ProjectMemorySearch.h"

#include "MemoryCore/MemoryListings.h"
#include "MemoryCore/MemorySearch.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemoryStore.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace corvane::ProjectMemoryStore {

namespace {

using namespace bridge;
namespace MemorySearch = memorycore::MemorySearch;

MemorySearch::Query coreQuery(const std::optional<QString>& query, bool full, const QStringList& tags,
                              bool includeAll) {
    return MemorySearch::makeQuery(query ? std::optional(coreText(*query)) : std::nullopt, coreTexts(tags),
                                   full, includeAll);
}

} // namespace

QString searchDocument(const Document& document, const std::optional<QString>& query, bool full,
                       const QStringList& tags, bool includeAll, const QDateTime& now) {
    const MemorySearch::Query wanted = coreQuery(query, full, tags, includeAll);
    const memorycore::Document stored = coreDocument(document);
    const memorycore::Time at = coreTime(now);
    if (wanted.isEmpty())
        return qtText(memorycore::memoryTree(stored.index, stored.records, at));
    struct Hit {
        const memorycore::Record* record;
        int score;
    };
    std::vector<Hit> hits;
    for (const memorycore::Record& record : stored.records) {
        if (const auto score = MemorySearch::score(record, wanted, at))
            hits.push_back(Hit{&record, *score});
    }
    // The best first, then the newest, then in the document's order: the listing's order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.record->updatedAt > b.record->updatedAt;
    });
    if (hits.empty())
        return qtText(MemorySearch::noMatchText(wanted));
    std::string blocks;
    for (const Hit& hit : hits)
        blocks += (blocks.empty() ? "" : "\n\n") + MemorySearch::resultText(*hit.record, wanted, at);
    return qtText(blocks);
}

MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const ProjectLocation& location, const QDateTime& now) {
    const MemorySearch::Query wanted = coreQuery(query, full, tags, includeAll);
    // Sorted runs of a large result wait in unnamed files.
    const std::string spillFolder = QFile::encodeName(QDir::tempPath()).toStdString();
    std::string text;
    auto listed = readAsStored(location, [&](memorycore::SQLiteDatabase& db, const std::string& index) {
        text.clear();
        return memorycore::MemoryListings::search(
            memorycore::MemoryListings::Context{db, index, coreTime(now), spillFolder}, wanted,
            [&text](std::string_view piece) -> memorycore::Result<void> {
                text += piece;
                return {};
            });
    });
    if (!listed)
        return std::unexpected(listed.error());
    return qtText(text);
}

MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const QString& projectPath, const QDateTime& now) {
    return search(query, full, tags, includeAll, ProjectLocation::of(projectPath), now);
}

} // namespace corvane::ProjectMemoryStore
