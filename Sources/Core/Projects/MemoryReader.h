#pragma once

#include "Projects/MemoryChangePlanner.h"

#include <QSet>
#include <QStringList>
#include <optional>
#include <utility>

namespace corvane {
class SQLiteDatabase;
}

// Reading a project's database: the whole memory, or the records a call selects. Nothing here writes.
namespace corvane::ProjectMemoryStore {

// The records a call needs, so that its cost does not grow with the size of the memory.
struct Selection {
    // Every record at these paths (given normalised).
    QStringList paths;
    // A `<path-or-id>`: the records at its path; when none of them counts (see `currentOnly`), also
    // every record whose id starts with it, ignoring letter case.
    std::optional<QString> target;
    // For `target`: only a current record at the path counts, else any record does.
    bool currentOnly = false;
    // Also every record that links to a selected one (supersedes or is superseded by it).
    bool withLinks = false;
};

struct LoadedMemory {
    Document document;
    // The stored index was not in its normal form, or the records came from the first schema's topics.
    bool needsRewrite = false;
    StoredState stored;
};

// The selected rows, with every record of each path they touch.
struct SelectedMemory {
    LoadedMemory loaded;
    QSet<QString> paths;
};

// The index row as stored (its value) and its text.
using StoredIndex = std::pair<QString, QString>;

// By path, then newest update first; records of one path and one update time keep their order.
void sortAsStored(QList<Record>& records);
// The index row's value and its text; nothing when the row is missing.
MemoryResult<std::optional<StoredIndex>> readIndex(SQLiteDatabase& db);
// Every record, ordered by path, then newest update first. `keepRows` keeps the rows as read, for a write
// to compare against.
MemoryResult<LoadedMemory> readAll(SQLiteDatabase& db, bool keepRows = true);
// Whether the memory can be read as it stands, without a write: written before (so no legacy file
// waits), its index normal, and no topic of the first schema waiting to become a record.
bool readableAsStored(const LoadedMemory& loaded);
// The same question without reading the records: the index when the memory is ready, else nothing.
MemoryResult<std::optional<StoredIndex>> readyForSelection(SQLiteDatabase& db);
// The selected records under the index `readyForSelection` gave, ordered as readAll orders them.
MemoryResult<SelectedMemory> selectRecords(SQLiteDatabase& db, const StoredIndex& index,
                                           const Selection& selection);

} // namespace corvane::ProjectMemoryStore
