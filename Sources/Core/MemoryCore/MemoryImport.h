#pragma once

#include "MemoryCore/Location.h"
#include "MemoryCore/MemoryError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Importing an export file ("corvane-memory-export", version 1) into a project's memory: the file is read
// as a stream and its records go straight into the database, so neither the file nor the memory is ever
// held whole. The file is read twice: once to check all of it, then from the section that becomes the
// memory. Whatever the import refuses is found before the memory is touched: a malformed file as a whole
// read of it would report it, a record the memory cannot take by its place in the file, both by the
// first reading; a topic the memory cannot take (an older export's topics become records) by the reading
// of the topics, which are held until they are written.
namespace corvane::memorycore {

// Fills `into` with up to `capacity` bytes of the file from `offset` on; 0 at its end.
using ReadAt = std::function<Result<std::size_t>(std::uint64_t offset, char* into, std::size_t capacity)>;

// The bytes of an open file (read with pread, so the descriptor's position is not used); a failed read is
// `fileSystem`, "Could not read <name>: <the system's reason>".
ReadAt fileBytes(int descriptor, std::string name);
// Bytes already in memory; they must outlive the reading.
ReadAt memoryBytes(std::string_view bytes);

struct ImportedMemory {
    std::string index;       // the project's new index, normalised
    std::size_t activePaths; // paths of the records current now
};

// Replaces the project's memory with the export in one write transaction; on any failure the stored
// memory stays as it was. The records of the file are taken when it holds any, else its compacted
// topics, else its plain topics (older exports). Errors: `decoding` ("The memory export file could not
// be read: ...") for a malformed file, a record or topic that is none (a member missing or of another
// kind, a date that does not parse, a status of neither kind), and a record the memory cannot take (no
// identifier or one an earlier record has, a path that does not normalise, a second active record at one
// path, a date whose UTC form falls outside the years 1 to 9999), each named by its position and
// identifier or path ("record 7 (id "...") has the path "../x": ...") or by a topic's name;
// `invalidExport` for another format or version; and the database's own.
Result<ImportedMemory> importExport(const ReadAt& file, const ProjectLocation& location);

// Whether the file is an export that importExport reads: every check of its format. One whose records
// the memory cannot take is an export all the same, so that its import says which record is wrong.
Result<void> checkExport(const ReadAt& file);

} // namespace corvane::memorycore
