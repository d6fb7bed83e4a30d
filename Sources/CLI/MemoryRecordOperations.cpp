/*
 * Finds records of a loaded memory document by path or id prefix and adds, edits, retires or
 * removes them in place. Update, supersede and delete share resolveTarget and let it return
 * records that are no longer current; the first two then turn superseded ones away. Checks come
 * before the first write, so a returned error leaves the document as it was. A superseded record
 * stays in the list, tied to its replacement by a pair of ids that deletion has to clear.
 */
#include "MemoryRecordOperations.h"

namespace corvane::MemoryRecordOperations {

namespace {

using ProjectMemoryStore::RecordStatus;
using Code = ProjectMemoryError::Code;

// Shared by add and supersede, so both trim the content, normalise the tags and start with equal
// creation and update dates.
Record newRecord(const QString& path, const QString& content, const QStringList& tags,
                 const std::optional<QDateTime>& expiresAt, const QDateTime& now) {
    Record record;
    record.id = ProjectMemoryStore::newRecordId();
    record.path = path;
    record.content = content.trimmed();
    record.tags = ProjectMemoryStore::normalizeTags(tags);
    record.status = RecordStatus::active;
    record.createdAt = now;
    record.updatedAt = now;
    record.expiresAt = expiresAt;
    return record;
}

// Characters that make a listed path a longer, different one; a space, colon or dot ends it.
bool continuesPath(QChar character) {
    return character.isLetterOrNumber() || character == QLatin1Char('-') || character == QLatin1Char('_') ||
           character == QLatin1Char('/');
}

// Narrower than QString::trimmed, which would also strip other whitespace such as a carriage
// return. On a line of blanks the first loop meets `end` and the result is empty.
QString trimmedOfSpacesAndTabs(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == QLatin1Char(' ') || line[begin] == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (line[end - 1] == QLatin1Char(' ') || line[end - 1] == QLatin1Char('\t')))
        --end;
    return line.mid(begin, end - begin);
}

} // namespace

// The result is a position in `records`, good only until the list changes.
MemoryResult<qsizetype> resolveTarget(const QList<Record>& records, const QString& target,
                                      const QDateTime& now, bool includeInactive) {
    // A target that is no valid path is not an error yet, since it may still be an id prefix.
    if (const auto path = ProjectMemoryStore::normalizePath(target)) {
        for (qsizetype i = 0; i < records.size(); ++i) {
            const Record& record = records[i];
            if (record.path == *path && record.status == RecordStatus::active &&
                (includeInactive || record.isCurrent(now)))
                return i;
        }
        // Only reached when the path has no active record; the first one in list order is taken,
        // which may be superseded.
        if (includeInactive) {
            for (qsizetype i = 0; i < records.size(); ++i) {
                if (records[i].path == *path)
                    return i;
            }
        }
    }
    // An empty prefix would match every id, so a blank target has to stop here.
    const QString prefix = target.trimmed().toLower();
    if (prefix.isEmpty())
        return memoryFailure(Code::recordNotFound, target);
    std::optional<qsizetype> found;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        if (!record.id.toLower().startsWith(prefix) || (!includeInactive && !record.isCurrent(now)))
            continue;
        // The scan goes on after a match to prove it unique: with ids ab12 and ab34, "ab" is
        // ambiguous while "ab1" finds the first. Records skipped as not current do not count
        // against uniqueness.
        if (found)
            return memoryFailure(Code::ambiguousRecord, target);
        found = i;
    }
    if (!found)
        return memoryFailure(Code::recordNotFound, target);
    return *found;
}

MemoryResult<Record> addRecord(Document& document, const QString& path, const QString& content,
                               const QStringList& tags, const std::optional<QDateTime>& expiresAt,
                               const QDateTime& now) {
    if (ProjectMemoryStore::indexOfActiveRecord(path, document.records))
        return memoryFailure(Code::activeRecordExists, path);
    Record record = newRecord(path, content, tags, expiresAt, now);
    document.records.append(record);
    return record;
}

MemoryResult<Record> updateRecord(Document& document, const QString& target, const QDateTime& now,
                                  const std::optional<QString>& content,
                                  const std::optional<QStringList>& tags, bool clearExpiry,
                                  const std::optional<QDateTime>& expiresAt) {
    // Inactive records are included so that an expired one can still be changed, for example to
    // clear its expiry.
    const auto index = resolveTarget(document.records, target, now, true);
    if (!index)
        return std::unexpected(index.error());
    Record& record = document.records[*index];
    if (record.status == RecordStatus::superseded)
        return memoryFailure(Code::recordNotFound, target);
    if (content) {
        // Tested before any field is written, so a blank text does not leave a half-changed
        // record.
        const QString trimmed = content->trimmed();
        if (trimmed.isEmpty())
            return memoryFailure(Code::emptyContent);
        record.content = trimmed;
        // The archive holds the full text behind a compacted summary; once the content is
        // replaced, neither it nor the mark describes the record.
        record.archivedContent.reset();
        record.isCompacted = false;
    }
    if (tags)
        record.tags = ProjectMemoryStore::normalizeTags(*tags);
    if (clearExpiry)
        record.expiresAt.reset();
    else if (expiresAt)
        record.expiresAt = expiresAt;
    // Moves forward even when no other field was given.
    record.updatedAt = now;
    return record;
}

MemoryResult<Record> supersedeRecord(Document& document, const QString& target, const QDateTime& now,
                                     const std::optional<QString>& newPath, const QString& content,
                                     const std::optional<QStringList>& tags,
                                     const std::optional<QDateTime>& expiresAt) {
    const auto index = resolveTarget(document.records, target, now, true);
    if (!index)
        return std::unexpected(index.error());
    // A copy, so the old values stay readable while the record in the list is changed.
    const Record old = document.records[*index];
    if (old.status == RecordStatus::superseded)
        return memoryFailure(Code::recordNotFound, target);
    const auto path = ProjectMemoryStore::normalizePath(newPath.value_or(old.path));
    if (!path)
        return std::unexpected(path.error());
    // Checked only when the path changes; otherwise the target itself could be found there and
    // block its own replacement.
    if (*path != old.path && ProjectMemoryStore::indexOfActiveRecord(*path, document.records))
        return memoryFailure(Code::activeRecordExists, *path);

    // Tags carry over from the old record when none are given, but its expiry does not: without
    // `expiresAt` the replacement has none.
    Record replacement = newRecord(*path, content, tags.value_or(old.tags), expiresAt, now);
    replacement.supersedes = old.id;
    // The retired record is finished before the append, which may move the list's storage and
    // leave this reference dangling.
    Record& retired = document.records[*index];
    retired.status = RecordStatus::superseded;
    retired.supersededBy = replacement.id;
    retired.updatedAt = now;
    document.records.append(replacement);
    return replacement;
}

MemoryResult<void> deleteRecord(Document& document, const QString& target, const QDateTime& now) {
    const auto index = resolveTarget(document.records, target, now, true);
    if (!index)
        return std::unexpected(index.error());
    // Taking the record out shifts the later positions, so from here on its id and path come from
    // this copy.
    const Record removed = document.records.takeAt(*index);
    bool pathStillUsed = false;
    for (Record& record : document.records) {
        // Neighbours in a chain are not joined up: if A was replaced by B and B by C, deleting B
        // leaves A without a successor link and C without a predecessor link, and A stays
        // superseded.
        if (record.supersedes == removed.id)
            record.supersedes.reset();
        if (record.supersededBy == removed.id)
            record.supersededBy.reset();
        // Records of any status count, so a superseded one left at the path keeps its index lines.
        pathStillUsed = pathStillUsed || record.path == removed.path;
    }
    if (!pathStillUsed)
        document.index = removingIndexLines(document.index, removed.path);
    return {};
}

QString removingIndexLines(const QString& index, const QString& path) {
    // The closing backtick keeps longer paths apart: `notes/ab` does not contain `notes/a` with
    // both its backticks.
    const QString quoted = QLatin1Char('`') + path + QLatin1Char('`');
    const QString listed = QStringLiteral("- ") + path;
    QStringList kept;
    // Empty pieces are kept by the split, so blank lines and a final line break survive the join.
    for (const QString& line : index.split(QLatin1Char('\n'))) {
        if (line.contains(quoted))
            continue;
        // Used for the test alone, so an indented list line is recognised while lines that stay
        // keep their indentation.
        const QString trimmed = trimmedOfSpacesAndTabs(line);
        // The size comparison comes first because a line ending right after the path has no next
        // character to read. For notes/a, "- notes/a: plan" goes and "- notes/a-b" stays.
        if (trimmed.startsWith(listed) &&
            (trimmed.size() == listed.size() || !continuesPath(trimmed[listed.size()])))
            continue;
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace corvane::MemoryRecordOperations
