#pragma once

#include "MemoryCore/Database.h"
#include "MemoryCore/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rows of a project's database as the store writes them, and their codec. Texts are stored as
// base64 of their UTF-8 form (trimmed), dates as memoryDateText, tags as base64 of a compact JSON array.
// Equal rows hold equal bytes: a write compares rows, never records, to decide what to touch.
namespace corvane::memorycore {

// One row of memory_records, its columns in table order.
struct RecordRow {
    std::string id;
    std::string path;
    std::string contentBase64;
    std::string tagsBase64;
    std::string status;
    std::string createdAt;
    std::string updatedAt;
    std::string expiresAt;        // empty: none
    std::string supersedes;       // empty: none
    std::string supersededBy;     // empty: none
    std::string archivedBase64;   // empty: none
    std::int64_t isCompacted = 0; // 1 when compacted; any other stored value reads as not compacted

    // The columns of `recordColumnList`, in that order, as a query returns them.
    static Result<RecordRow> fromColumns(const Row& columns);
    // Fails on a path that does not normalise and on a date whose text no read could parse.
    static Result<RecordRow> encode(const Record& record);
    Result<Record> decode() const;
    // Runs an insert with the twelve columns bound to ?1..?12.
    Result<void> insert(SQLiteStatement& statement) const;

    bool operator==(const RecordRow&) const = default;
};

// One row of memory_topics, without its updated_at (the moment of writing).
struct TopicRow {
    std::string name;
    std::string textBase64;
    std::string summaryBase64;
    std::string bodyBase64;
    std::string archivedBodyBase64;
    std::int64_t isCompacted = 0;

    // The columns of `topicColumnList`, in that order.
    static Result<TopicRow> fromColumns(const Row& columns);
    // The topic projection of a current record, from the record's row.
    static TopicRow of(const Record& record, const RecordRow& row);
    // Runs an insert with ?1..?6 bound.
    Result<void> insert(SQLiteStatement& statement) const;
    // Runs an insert of the topic row of a current record, from the record's row, as `of` makes it
    // without copying the texts it shares with the row.
    static Result<void> insertOf(SQLiteStatement& statement, const Record& record, const RecordRow& row);
    // The same from the record's row alone: `archivedText` tells whether the record's archived content
    // holds more than blanks (its row's archived column is empty for blank archived content too, so the
    // row alone does not tell).
    static TopicRow of(const RecordRow& row, bool archivedText);
    static Result<void> insertOf(SQLiteStatement& statement, const RecordRow& row, bool archivedText);
    // Whether this row is the one `of(row, archivedText)` makes, without making it.
    bool mirrors(const RecordRow& row, bool archivedText) const;
    // Whether the record's archived content gives its topic's text.
    static bool hasArchivedText(const Record& record);

    bool operator==(const TopicRow&) const = default;
};

inline constexpr std::string_view recordColumnList = "id, path, content_b64, tags_b64, status, created_at, "
                                                     "updated_at, expires_at, supersedes, superseded_by, "
                                                     "archived_content_b64, is_compacted";
inline constexpr std::string_view topicColumnList =
    "name, text_b64, summary_b64, body_b64, archived_body_b64, is_compacted";

// The inserts of one row each, their values bound as RecordRow::insert and TopicRow::insert bind them.
inline constexpr const char* insertRecordSQL =
    "INSERT INTO memory_records (\n"
    "    id, path, content_b64, tags_b64, status, created_at, updated_at,\n"
    "    expires_at, supersedes, superseded_by, archived_content_b64, is_compacted\n"
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);";
inline constexpr const char* insertTopicSQL = "INSERT INTO memory_topics (name, text_b64, summary_b64, "
                                              "body_b64, archived_body_b64, is_compacted, updated_at)\n"
                                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, CURRENT_TIMESTAMP);";
inline constexpr const char* insertIndexSQL =
    "INSERT INTO memory_meta (key, value_b64) VALUES ('index', ?1);";

// Whether a row can hold the date: one whose UTC form falls outside the years 1 to 9999 would be written
// as text that no load reads, and one such row makes the whole memory unreadable.
bool isStorableDate(Time date);
// The first date of `record` that no row can hold, by its member name ("createdAt", "updatedAt" or
// "expiresAt"). The encoder refuses such a record, and the import names it before it writes anything.
std::optional<std::string_view> unstorableDate(const Record& record);

// A stored tags_b64 column as a record holds it: decoded, parsed and normalised.
Result<std::vector<std::string>> tagsFromStored(const std::string& encoded);

// The index value as stored: base64 of the trimmed text.
std::string base64Text(std::string_view text);
std::optional<std::string> textFromBase64(std::string_view encoded);

// A stored integer column as the other program reads it: its decimal value, 0 when it is not one.
std::int64_t storedInteger(std::string_view text);

// A record from a topic row of the first schema, which had no record table (columns: name, body_b64,
// archived_body_b64, is_compacted, text_b64, updated_at); it gets a fresh id.
Result<Record> recordFromLegacyTopicColumns(const Row& columns);

} // namespace corvane::memorycore
