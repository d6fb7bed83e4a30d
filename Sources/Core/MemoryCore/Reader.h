#pragma once

#include "MemoryCore/Planner.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Reading a project's database: the whole memory, or the records a call selects. Nothing here writes.
namespace corvane::memorycore {

// The records a call needs, so that its cost does not grow with the size of the memory.
struct Selection {
    // Every record at these paths (given normalised).
    std::vector<std::string> paths;
    // A `<path-or-id>`: the records at its path; when none of them counts (see `currentOnly`), also
    // every record whose id starts with it, ignoring letter case.
    std::optional<std::string> target;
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
    std::set<std::string> paths;
};

// The index row as stored (its value) and its text.
using StoredIndex = std::pair<std::string, std::string>;

// By path, then newest update first; records of one path and one update time keep their order.
void sortAsStored(std::vector<Record>& records);
// The index row's value and its text; nothing when the row is missing.
Result<std::optional<StoredIndex>> readIndex(SQLiteDatabase& db);
// Every record, ordered by path, then newest update first. `keepRows` keeps the rows as read, for a write
// to compare against.
Result<LoadedMemory> readAll(SQLiteDatabase& db, bool keepRows = true);
// Whether the memory can be read as it stands, without a write: written before (so no legacy file
// waits), its index normal, and no topic of the first schema waiting to become a record.
bool readableAsStored(const LoadedMemory& loaded);
// The same question without reading the records: the index when the memory is ready, else nothing.
Result<std::optional<StoredIndex>> readyForSelection(SQLiteDatabase& db);
// The selected records under the index `readyForSelection` gave, ordered as readAll orders them.
Result<SelectedMemory> selectRecords(SQLiteDatabase& db, const StoredIndex& index,
                                     const Selection& selection);

} // namespace corvane::memorycore
