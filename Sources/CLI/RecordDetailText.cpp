/*
 * Renders one record as text for a time the caller gives, and lists the sorted paths of a
 * project's current records, loading the store and reading the clock itself.
 */
#include "RecordDetailText.h"

#include "Projects/MemoryDates.h"
#include "Projects/ProjectMemoryStore.h"

#include <algorithm>

namespace corvane {

QString recordDetailText(const ProjectMemoryStore::Record& record, bool full, const QDateTime& now) {
    const QString none = QStringLiteral("none");
    const QStringList lines = {
        QStringLiteral("# ") + record.path,
        QStringLiteral("id: ") + record.id,
        QStringLiteral("status: ") + record.statusLabel(now),
        QStringLiteral("tags: ") +
            (record.tags.isEmpty() ? QStringLiteral("(none)") : record.tags.join(QStringLiteral(", "))),
        QStringLiteral("created_at: ") + memoryDateText(record.createdAt),
        QStringLiteral("updated_at: ") + memoryDateText(record.updatedAt),
        QStringLiteral("expires_at: ") +
            (record.expiresAt ? memoryDateText(*record.expiresAt) : QStringLiteral("never")),
        QStringLiteral("supersedes: ") + record.supersedes.value_or(none),
        QStringLiteral("superseded_by: ") + record.supersededBy.value_or(none),
    };
    // The first newline ends the last metadata line and the second leaves the empty line before
    // the body.
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + record.displayText(full);
}

// A store that fails to load gives its error, while one without current records gives an empty
// list.
MemoryResult<QStringList> activeMemoryPaths(const ProjectMemoryStore::ProjectLocation& location) {
    const auto document = ProjectMemoryStore::load(location);
    if (!document)
        return std::unexpected(document.error());
    // Read once, so that all records are judged at the same moment, however long the loop takes.
    const QDateTime now = memoryNow();
    QStringList paths;
    for (const auto& record : document->records) {
        if (record.isCurrent(now))
            paths << record.path;
    }
    // QString's operator< compares UTF-16 code units, which is character-code order for path characters.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace corvane
