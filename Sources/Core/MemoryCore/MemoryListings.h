#pragma once

#include "MemoryCore/MemorySearch.h"
#include "MemoryCore/MemoryTime.h"

#include <functional>
#include <string>
#include <string_view>

namespace corvane::memorycore {
class SQLiteDatabase;
}

// The views of a whole project memory (the active paths, the memory tree, a search, the export file),
// written as the table is read: each row is decoded once, what it shows is formatted at once, and
// whatever must come out in another order than the table's goes through a SpillSort, so memory does
// not grow with the number of records. Each runs inside a read transaction over a memory that can be
// read as it stands (Store's readAsStored) and fails on a row it cannot read, like a whole load.
namespace corvane::memorycore::MemoryListings {

// Receives the text piece by piece; a failure stops the listing.
using Output = std::function<Result<void>(std::string_view)>;

struct Context {
    SQLiteDatabase& db;
    std::string index; // the stored index, as readAsStored gives it
    Time now;
    std::string spillFolder; // where a large listing keeps its sorted runs
};

// The paths of the records current at `now`, one per line in byte order, else "(none)"; no line end.
Result<void> activePaths(const Context& context, const Output& output);
// The index view (Record.h's memoryTree of the whole memory); no line end.
Result<void> memoryTree(const Context& context, const Output& output);
// The search result text (the memory tree for an empty query); no line end.
Result<void> search(const Context& context, const MemorySearch::Query& query, const Output& output);
// The export file ("corvane-memory-export", version 1) written to `file`, a descriptor open for writing
// at its end; the records' and topics' sections wait in unnamed files in the spill folder, which should
// be on the same file system.
Result<void> exportDocument(const Context& context, Time exportedAt, int file);

} // namespace corvane::memorycore::MemoryListings
