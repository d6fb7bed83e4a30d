#pragma once

#include "MemoryCore/Record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record commands of the command-line program (add, update, supersede, delete) as changes of a
// loaded memory document. Each runs inside the caller's write transaction, and an error it returns rolls
// that transaction back. Every date a change writes is the `now` its caller took once.
namespace corvane::lean::MemoryRecordOperations {

using memorycore::Document;
using memorycore::Record;
using memorycore::Result;
using memorycore::Time;

// Turns a `<path-or-id>` target into one record: first the record at that path (the active one, else,
// with `includeInactive`, any), then a unique id prefix. A blank target names no record.
Result<std::size_t> resolveTarget(const std::vector<Record>& records, std::string_view target, Time now,
                                  bool includeInactive);

// `path` is already normalised. Content that is trimmed already is kept, not copied; blank content is
// refused.
Result<Record> addRecord(Document& document, const std::string& path, std::string content,
                         const std::vector<std::string>& tags, const std::optional<Time>& expiresAt,
                         Time now);

// Absent inputs leave their field alone; an empty tag list removes every tag. `clearExpiry` wins over
// `expiresAt`. Content is kept, or refused, as `addRecord` keeps it.
Result<Record> updateRecord(Document& document, std::string_view target, Time now,
                            std::optional<std::string> content,
                            const std::optional<std::vector<std::string>>& tags, bool clearExpiry,
                            const std::optional<Time>& expiresAt);

// Retires the target and appends its replacement, linking the two; the replacement's path is `newPath`
// (normalised here) or the target's. Its content is kept, or refused, as `addRecord` keeps it.
Result<Record> supersedeRecord(Document& document, std::string_view target, Time now,
                               const std::optional<std::string>& newPath, std::string content,
                               const std::optional<std::vector<std::string>>& tags,
                               const std::optional<Time>& expiresAt);

// Removes the target, clears links to it and, when it was the last record of its path, the index lines
// that list that path.
Result<void> deleteRecord(Document& document, std::string_view target, Time now);

// The index text without the lines naming exactly `path`: "`path`" anywhere, or a list line "- path"
// whose path does not go on ("- notes/ab" stays when "notes/a" goes).
std::string removingIndexLines(std::string_view index, std::string_view path);

// What `read` and the id lookups match an id prefix with: both sides lower-cased, a plain prefix after.
bool idStartsWith(std::string_view id, std::string_view lowerPrefix);

} // namespace corvane::lean::MemoryRecordOperations
