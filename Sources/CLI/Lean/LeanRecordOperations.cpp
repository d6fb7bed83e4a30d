/*
 * Changes records inside a loaded document. Update, supersede and delete first turn their target
 * into a position in `document.records` through `resolveTarget`, then work on the record there,
 * while add only appends. Every refusal is returned before the first write to the document, so a
 * failed call leaves it as it was. Deleting can also rewrite the index text, which the other
 * changes leave alone.
 */
#include "Lean/LeanRecordOperations.h"

#include "MemoryCore/Utf8Text.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <utility>

namespace corvane::lean::MemoryRecordOperations {

namespace {

using memorycore::RecordStatus;
using Code = memorycore::MemoryError::Code;

Record newRecord(const std::string& path, std::string content, const std::vector<std::string>& tags,
                 const std::optional<Time>& expiresAt, Time now) {
    Record record;
    record.id = memorycore::newRecordId();
    record.path = path;
    record.content = memorycore::trimmedInPlace(std::move(content));
    record.tags = memorycore::normalizeTags(tags);
    record.status = RecordStatus::active;
    record.createdAt = now;
    record.updatedAt = now;
    record.expiresAt = expiresAt;
    return record;
}

// A letter or number of any script (by the one UTF-16 unit the desktop program looks at: a character
// beyond the basic plane does not continue a path there, so it does not here either), or a path mark.
bool continuesPath(char32_t character) {
    if (character == U'-' || character == U'_' || character == U'/')
        return true;
    if (character > 0xFFFF)
        return false;
    switch (u_charType(UChar32(character))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

std::string_view trimmedOfSpacesAndTabs(std::string_view line) {
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    // A character other than space or tab exists here, so the backward search finds one too. For "
    // - a" followed by a tab, `begin` is 2 and the last hit 4, giving the 3 bytes "- a".
    return line.substr(begin, line.find_last_not_of(" \t") - begin + 1);
}

// The first character of `text` (valid UTF-8).
char32_t firstCharacter(std::string_view text) {
    // A UTF-8 character takes at most four bytes, so this slice holds the whole first one. It may
    // cut a later character in half, which does not matter as only the front is used.
    const std::u32string first =
        memorycore::codePoints(text.substr(0, std::min<std::size_t>(4, text.size())));
    return first.empty() ? U'\0' : first.front();
}

} // namespace

// Lower-cases only `id`, so the caller must pass a prefix already lowered, as `resolveTarget`
// does. An empty prefix matches every id.
bool idStartsWith(std::string_view id, std::string_view lowerPrefix) {
    return memorycore::toLower(id).starts_with(lowerPrefix);
}

Result<std::size_t> resolveTarget(const std::vector<Record>& records, std::string_view target, Time now,
                                  bool includeInactive) {
    // A target that is no valid path, or a valid one that no record has, is not an error yet: it
    // falls through to the id lookup below.
    if (const auto path = memorycore::normalizePath(target)) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& record = records[i];
            if (record.path == *path && record.status == RecordStatus::active &&
                (includeInactive || record.isCurrent(now)))
                return i;
        }
        // Runs only after no active record was found at the path, so an active record wins even
        // over a retired one stored before it. Among the rest, the first in document order is
        // taken.
        if (includeInactive) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (records[i].path == *path)
                    return i;
            }
        }
    }
    const std::string prefix = memorycore::toLower(memorycore::trimmed(target));
    // Without this check an empty prefix would match every id, and in a document with one record a
    // blank target would select it.
    if (prefix.empty())
        return memorycore::failedWith(Code::recordNotFound, std::string(target));
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        if (!idStartsWith(record.id, prefix) || (!includeInactive && !record.isCurrent(now)))
            continue;
        // The scan goes on after a first hit to prove it is the only one. With ids "ab12" and
        // "ab90", "ab" is ambiguous and "ab1" gives the first.
        if (found)
            return memorycore::failedWith(Code::ambiguousRecord, std::string(target));
        found = i;
    }
    if (!found)
        return memorycore::failedWith(Code::recordNotFound, std::string(target));
    return *found;
}

Result<Record> addRecord(Document& document, const std::string& path, std::string content,
                         const std::vector<std::string>& tags, const std::optional<Time>& expiresAt,
                         Time now) {
    if (memorycore::trimmedView(content).empty())
        return memorycore::failedWith(Code::emptyContent);
    // A path holds one active record at a time; changing an existing one goes through update or
    // supersede.
    if (memorycore::indexOfActiveRecord(path, document.records))
        return memorycore::failedWith(Code::activeRecordExists, path);
    document.records.push_back(newRecord(path, std::move(content), tags, expiresAt, now));
    return document.records.back();
}

Result<Record> updateRecord(Document& document, std::string_view target, Time now,
                            std::optional<std::string> content,
                            const std::optional<std::vector<std::string>>& tags, bool clearExpiry,
                            const std::optional<Time>& expiresAt) {
    // Inactive records are included so that an active record that is no longer current can still
    // be updated, for instance with a new expiry.
    const auto index = resolveTarget(document.records, target, now, true);
    if (!index)
        return std::unexpected(index.error());
    Record& record = document.records[*index];
    // The lookup above can land on a superseded record, by path or by id; it is reported as not
    // found, which keeps retired records unchanged.
    if (record.status == RecordStatus::superseded)
        return memorycore::failedWith(Code::recordNotFound, std::string(target));
    if (content) {
        std::string trimmed = memorycore::trimmedInPlace(std::move(*content));
        if (trimmed.empty())
            return memorycore::failedWith(Code::emptyContent);
        // The archived text and the compacted mark belong to the content being replaced. Left in
        // place, a full read would go on showing the old text.
        record.content = std::move(trimmed);
        record.archivedContent.reset();
        record.isCompacted = false;
    }
    if (tags)
        record.tags = memorycore::normalizeTags(*tags);
    if (clearExpiry)
        record.expiresAt.reset();
    else if (expiresAt)
        record.expiresAt = expiresAt;
    record.updatedAt = now;
    return record;
}

Result<Record> supersedeRecord(Document& document, std::string_view target, Time now,
                               const std::optional<std::string>& newPath, std::string content,
                               const std::optional<std::vector<std::string>>& tags,
                               const std::optional<Time>& expiresAt) {
    if (memorycore::trimmedView(content).empty())
        return memorycore::failedWith(Code::emptyContent);
    const auto index = resolveTarget(document.records, target, now, true);
    if (!index)
        return std::unexpected(index.error());
    const Record old = document.records[*index];
    if (old.status == RecordStatus::superseded)
        return memorycore::failedWith(Code::recordNotFound, std::string(target));
    const auto path = memorycore::normalizePath(newPath.value_or(old.path));
    if (!path)
        return std::unexpected(path.error());
    // The check is skipped when the path stays the same, since the target itself is the active
    // record there and would block its own replacement.
    if (*path != old.path && memorycore::indexOfActiveRecord(*path, document.records))
        return memorycore::failedWith(Code::activeRecordExists, *path);

    // Tags are inherited when none are given, but the expiry is not: without `expiresAt` the
    // replacement has none, whatever the old record had.
    Record replacement = newRecord(*path, std::move(content), tags.value_or(old.tags), expiresAt, now);
    replacement.supersedes = old.id;
    // This reference points into the vector, and the `push_back` below may move its storage, so
    // all writes through it come first. The replacement's id is likewise read before the
    // replacement is moved away.
    Record& retired = document.records[*index];
    retired.status = RecordStatus::superseded;
    retired.supersededBy = replacement.id;
    retired.updatedAt = now;
    document.records.push_back(std::move(replacement));
    return document.records.back();
}

Result<void> deleteRecord(Document& document, std::string_view target, Time now) {
    const auto index = resolveTarget(document.records, target, now, true);
    if (!index)
        return std::unexpected(index.error());
    // Taken out before the erase because the id and path are still needed for the links and the
    // index; after it, `*index` no longer names this record.
    const Record removed = std::move(document.records[*index]);
    document.records.erase(document.records.begin() + std::ptrdiff_t(*index));
    bool pathStillUsed = false;
    for (Record& record : document.records) {
        if (record.supersedes == removed.id)
            record.supersedes.reset();
        if (record.supersededBy == removed.id)
            record.supersededBy.reset();
        // Records of any status count, so a superseded record left at the path keeps its index
        // lines.
        pathStillUsed = pathStillUsed || record.path == removed.path;
    }
    if (!pathStillUsed)
        document.index = removingIndexLines(document.index, removed.path);
    return {};
}

std::string removingIndexLines(std::string_view index, std::string_view path) {
    const std::string quoted = "`" + std::string(path) + "`";
    const std::string listed = "- " + std::string(path);
    std::string kept;
    bool first = true;
    // `<=` lets the loop visit the piece after the last line break even when it is empty, so
    // "a\nb\n" gives "a", "b" and "" and keeps its final break. Setting `start` past the end then
    // stops the loop.
    for (std::size_t start = 0; start <= index.size();) {
        const std::size_t end = std::min(index.find('\n', start), index.size());
        const std::string_view line = index.substr(start, end - start);
        start = end + 1;
        if (line.find(quoted) != std::string_view::npos)
            continue;
        const std::string_view trimmed = trimmedOfSpacesAndTabs(line);
        // For the path "notes/a", the line "- notes/a: plan" goes because ":" cannot continue a
        // path, while "- notes/a-b" stays because "-" can. The size test comes first, as a line
        // that ends with the path has no next character.
        if (trimmed.starts_with(listed) && (trimmed.size() == listed.size() ||
                                            !continuesPath(firstCharacter(trimmed.substr(listed.size())))))
            continue;
        // Breaks go between kept lines. A flag is used because `kept` is still empty after a blank
        // first line, whose break would otherwise be lost.
        if (!first)
            kept += '\n';
        kept += line;
        first = false;
    }
    return kept;
}

} // namespace corvane::lean::MemoryRecordOperations
