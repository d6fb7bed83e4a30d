/*
 * Converts records to table columns and back. Both directions normalise paths and tags and trim
 * the texts, so a stored row need not be in normal form to be read. Topic rows are derived from
 * record rows and reuse their base64 columns, which saves encoding a text again. Only the topics
 * of the first schema are turned back into records.
 */
#include "MemoryCore/Rows.h"

#include "MemoryCore/Codec.h"
#include "MemoryCore/Utf8Text.h"
#include "Platform/Expected.h"

#include <array>
#include <charconv>
#include <unordered_map>

namespace corvane::memorycore {

namespace {

using Code = MemoryError::Code;

constexpr std::string_view emptyTags = "W10="; // "[]", by far the most common value

// The list lies under two layers, base64 and then JSON, and each has its own error code.
// Normalising on the way in drops repeated and blank tags that a stored list may hold.
Result<std::vector<std::string>> parseTags(std::string_view encoded) {
    const auto text = textFromBase64(encoded);
    if (!text)
        return failedWith(Code::invalidStorage);
    auto tags = tagsFromJson(*text);
    if (!tags)
        return failedWith(Code::decoding, std::move(tags.error()));
    return normalizeTags(*tags);
}

// A memory uses few distinct tag lists over many records; each is parsed once per thread.
Result<std::vector<std::string>> tagsFromBase64(const std::string& encoded) {
    if (encoded == emptyTags)
        return std::vector<std::string>();
    // One cache per thread needs no lock. Only lists that parsed are kept, so a broken one is
    // reported each time it is met.
    thread_local std::unordered_map<std::string, std::vector<std::string>> parsed;
    if (const auto known = parsed.find(encoded); known != parsed.end())
        return known->second;
    auto tags = parseTags(encoded);
    if (tags) {
        // Keeps the cache at 512 lists or fewer: the next distinct list empties it and becomes its
        // first entry.
        if (parsed.size() >= 512)
            parsed.clear();
        parsed.emplace(encoded, *tags);
    }
    return tags;
}

// Normalising comes first, so lists that differ only in blank or repeated tags give the same
// bytes, and a list of blank tags alone gives the constant.
std::string tagsToBase64(const std::vector<std::string>& tags) {
    const std::vector<std::string> normalized = normalizeTags(tags);
    if (normalized.empty())
        return std::string(emptyTags);
    return toBase64(tagsJson(normalized));
}

Result<std::string> decodedText(std::string_view encoded) {
    const auto text = textFromBase64(encoded);
    if (!text)
        return failedWith(Code::invalidStorage);
    return trimmed(*text);
}

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

bool isStorableDate(Time date) {
    // The years whose dates memoryDateText writes in the form memoryDateFromText reads.
    using namespace std::chrono;
    // Rounding must go down and not towards zero: cutting off the hours would put 18:00 on 31
    // December 1969 into 1970, and in the same way let the last day of year 0 pass as year 1.
    const year inUtc = year_month_day(floor<days>(date)).year();
    return inUtc >= year(1) && inUtc <= year(9999);
}

// Names the first unfit date in the order checked here; encode only asks whether there is one.
std::optional<std::string_view> unstorableDate(const Record& record) {
    if (!isStorableDate(record.createdAt))
        return "createdAt";
    if (!isStorableDate(record.updatedAt))
        return "updatedAt";
    if (record.expiresAt && !isStorableDate(*record.expiresAt))
        return "expiresAt";
    return std::nullopt;
}

Result<std::vector<std::string>> tagsFromStored(const std::string& encoded) {
    return tagsFromBase64(encoded);
}

std::string base64Text(std::string_view text) {
    // Well-formed text, which every text the store is given is, is encoded where it lies.
    const std::string_view kept = trimmedView(text);
    return isValidUtf8(kept) ? toBase64(kept) : toBase64(trimmed(kept));
}

// Text that is not base64 and base64 of bytes that are not UTF-8 give the same empty answer, which
// callers in this area report as invalid storage.
std::optional<std::string> textFromBase64(std::string_view encoded) {
    auto decoded = fromBase64(encoded);
    if (!decoded || !isValidUtf8(*decoded))
        return std::nullopt;
    return decoded;
}

// Forgiving around the number and strict within it: ` +42 ` gives 42, while `4x`, an empty text or
// a number beyond 64 bits gives 0. A result of 0 can therefore also mean unreadable.
std::int64_t storedInteger(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    // std::from_chars accepts a minus but no plus, so the plus is removed by hand. The check after
    // it keeps `+-4` from being read as -4.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return 0;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that does not fit and still reports success, so the end
    // must be compared to refuse `4x`.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return 0;
    return value;
}

// Columns are taken by position. This order, that of the selected column list and that of the
// parameters in insert belong together, and a change to one needs the others changed too.
Result<RecordRow> RecordRow::fromColumns(const Row& columns) {
    if (columns.size() != 12)
        return failedWith(Code::invalidStorage);
    return RecordRow{columns[0], columns[1], columns[2], columns[3], columns[4],  columns[5],
                     columns[6], columns[7], columns[8], columns[9], columns[10], storedInteger(columns[11])};
}

// The row is built only after the path and the dates have passed. An absent expiry, link or
// archived text becomes an empty column, which decode reads as absent again.
Result<RecordRow> RecordRow::encode(const Record& record) {
    auto path = normalizePath(record.path);
    if (!path)
        return std::unexpected(path.error());
    if (unstorableDate(record))
        return failedWith(Code::invalidStorage, "Record " + record.id + " has a date that cannot be stored.");
    return RecordRow{
        record.id,
        std::move(*path),
        base64Text(record.content),
        tagsToBase64(record.tags),
        toString(record.status),
        memoryDateText(record.createdAt),
        memoryDateText(record.updatedAt),
        record.expiresAt ? memoryDateText(*record.expiresAt) : std::string(),
        record.supersedes.value_or(std::string()),
        record.supersededBy.value_or(std::string()),
        record.archivedContent ? base64Text(*record.archivedContent) : std::string(),
        record.isCompacted ? 1 : 0,
    };
}

// The first column that does not hold its form fails the whole record, so no half-filled record
// comes out. The id and the links are taken as they are, without a check.
Result<Record> RecordRow::decode() const {
    const auto parsedStatus = parseRecordStatus(status);
    const auto created = memoryDateFromText(createdAt);
    const auto updated = memoryDateFromText(updatedAt);
    if (!parsedStatus || !created || !updated)
        return failedWith(Code::invalidStorage);
    Record record;
    // Empty means no expiry. A date that cannot be read is an error and not the same as none,
    // since the record would then never expire.
    if (!expiresAt.empty()) {
        record.expiresAt = memoryDateFromText(expiresAt);
        if (!record.expiresAt)
            return failedWith(Code::invalidStorage);
    }
    auto normalizedPath = normalizePath(path);
    if (!normalizedPath)
        return std::unexpected(normalizedPath.error());
    auto content = decodedText(contentBase64);
    if (!content)
        return std::unexpected(content.error());
    auto tags = tagsFromBase64(tagsBase64);
    if (!tags)
        return std::unexpected(tags.error());
    if (!archivedBase64.empty()) {
        auto archived = decodedText(archivedBase64);
        if (!archived)
            return std::unexpected(archived.error());
        record.archivedContent = std::move(*archived);
    }
    record.id = id;
    record.path = std::move(*normalizedPath);
    record.content = std::move(*content);
    record.tags = std::move(*tags);
    record.status = *parsedStatus;
    record.createdAt = *created;
    record.updatedAt = *updated;
    if (!supersedes.empty())
        record.supersedes = supersedes;
    if (!supersededBy.empty())
        record.supersededBy = supersededBy;
    // Only exactly 1 counts as compacted; 2, or the 0 that stands for unreadable text, reads as
    // false.
    record.isCompacted = isCompacted == 1;
    return record;
}

Result<void> RecordRow::insert(SQLiteStatement& statement) const {
    // Pointers to the row's own fields avoid copying large texts, and the fields outlive the run
    // below. Their order is that of the statement's parameters.
    const std::string* texts[] = {&id,         &path,         &contentBase64, &tagsBase64,
                                  &status,     &createdAt,    &updatedAt,     &expiresAt,
                                  &supersedes, &supersededBy, &archivedBase64};
    int position = 1;
    for (const std::string* text : texts)
        statement.bindUntilRun(position++, *text);
    // The position has reached 12 here, after the eleven texts.
    statement.bind(position, isCompacted);
    return statement.run();
}

// Six columns with the flag last. The rows of recordFromLegacyTopicColumns also have six, but in
// another order, so the size check cannot tell the two apart.
Result<TopicRow> TopicRow::fromColumns(const Row& columns) {
    if (columns.size() != 6)
        return failedWith(Code::invalidStorage);
    return TopicRow{columns[0], columns[1], columns[2], columns[3], columns[4], storedInteger(columns[5])};
}

namespace {

// The texts of the topic row of a current record (name, text, summary, body, archived body), each one
// of its row's: the content and archived columns already hold the trimmed base64 texts the topic needs.
std::array<const std::string*, 5> topicTexts(const RecordRow& row, bool archivedText) {
    // The second entry is the topic's full text: the archived column if it holds something, else
    // the content. Content `short` with archived `long` gives text `long`, summary and body
    // `short`, archived body `long`. The pointers lead into the row, which must outlive the array.
    return {&row.path, archivedText ? &row.archivedBase64 : &row.contentBase64, &row.contentBase64,
            &row.contentBase64, &row.archivedBase64};
}

// Both ways of inserting a topic end here, so they bind the same columns in the same order.
Result<void> insertTopic(SQLiteStatement& statement, const std::array<const std::string*, 5>& texts,
                         std::int64_t isCompacted) {
    int position = 1;
    for (const std::string* text : texts)
        statement.bindUntilRun(position++, *text);
    statement.bind(position, isCompacted);
    return statement.run();
}

} // namespace

// A blank archived text counts as none, as in Record::effectiveText, so the topic's text column
// follows that choice.
bool TopicRow::hasArchivedText(const Record& record) {
    return record.archivedContent && !trimmedView(*record.archivedContent).empty();
}

TopicRow TopicRow::of(const RecordRow& row, bool archivedText) {
    const auto texts = topicTexts(row, archivedText);
    return TopicRow{*texts[0], *texts[1], *texts[2], *texts[3], *texts[4], row.isCompacted};
}

TopicRow TopicRow::of(const Record& record, const RecordRow& row) {
    return of(row, hasArchivedText(record));
}

// Compares against the same pointers that an insert would bind, so the check follows the written
// form and builds no second topic row.
bool TopicRow::mirrors(const RecordRow& row, bool archivedText) const {
    const auto texts = topicTexts(row, archivedText);
    return name == *texts[0] && textBase64 == *texts[1] && summaryBase64 == *texts[2] &&
           bodyBase64 == *texts[3] && archivedBodyBase64 == *texts[4] && isCompacted == row.isCompacted;
}

Result<void> TopicRow::insert(SQLiteStatement& statement) const {
    return insertTopic(statement, {&name, &textBase64, &summaryBase64, &bodyBase64, &archivedBodyBase64},
                       isCompacted);
}

// Binds the record row's own texts, so no TopicRow has to be filled with copies first.
Result<void> TopicRow::insertOf(SQLiteStatement& statement, const RecordRow& row, bool archivedText) {
    return insertTopic(statement, topicTexts(row, archivedText), row.isCompacted);
}

Result<void> TopicRow::insertOf(SQLiteStatement& statement, const Record& record, const RecordRow& row) {
    return insertOf(statement, row, hasArchivedText(record));
}

// Expects name, body, archived body, compacted flag, text and date, as readAll selects them. The
// body becomes the content when it is not empty, else the text does; the text has to decode in
// both cases.
Result<Record> recordFromLegacyTopicColumns(const Row& columns) {
    if (columns.size() != 6)
        return failedWith(Code::invalidStorage);
    auto text = decodedText(columns[4]);
    if (!text)
        return std::unexpected(text.error());
    std::string content = std::move(*text);
    if (!columns[1].empty()) {
        auto body = decodedText(columns[1]);
        if (!body)
            return std::unexpected(body.error());
        content = std::move(*body);
    }
    std::optional<std::string> archived;
    if (!columns[2].empty()) {
        auto decoded = decodedText(columns[2]);
        if (!decoded)
            return std::unexpected(decoded.error());
        archived = std::move(*decoded);
    }
    // Unlike in decode, an unreadable date does not fail the row; the present time takes its
    // place.
    const Time date = memoryDateFromText(columns[5]).value_or(memoryNow());
    return transform(normalizePath(columns[0]), [&](std::string path) {
        Record record;
        record.id = newRecordId();
        record.path = std::move(path);
        record.content = content;
        record.createdAt = date;
        record.updatedAt = date;
        record.archivedContent = archived;
        record.isCompacted = columns[3] == "1";
        return record;
    });
}

} // namespace corvane::memorycore
