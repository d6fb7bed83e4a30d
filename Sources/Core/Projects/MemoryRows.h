#pragma once

#include "Projects/ProjectMemoryRecord.h"

#include <QString>
#include <QStringList>

namespace corvane {
class SQLiteStatement;
}

// The rows of a project's database as the store writes them, and their codec. Texts are stored as
// base64 of their UTF-8 form (trimmed), dates as memoryDateText, tags as base64 of a compact JSON array.
// Equal rows hold equal bytes: a write compares rows, never records, to decide what to touch.
namespace corvane::ProjectMemoryStore {

// One row of memory_records, its columns in table order.
struct RecordRow {
    QString id;
    QString path;
    QString contentBase64;
    QString tagsBase64;
    QString status;
    QString createdAt;
    QString updatedAt;
    QString expiresAt;      // empty: none
    QString supersedes;     // empty: none
    QString supersededBy;   // empty: none
    QString archivedBase64; // empty: none
    qint64 isCompacted = 0; // 1 when compacted; any other stored value reads as not compacted

    // The columns of `recordColumnList`, in that order, as a query returns them.
    static MemoryResult<RecordRow> fromColumns(const QStringList& columns);
    // Fails on a path that does not normalise and on a date whose text no read could parse.
    static MemoryResult<RecordRow> encode(const Record& record);
    MemoryResult<Record> decode() const;
    // Binds the twelve columns to ?1..?12 of an insert.
    void bind(SQLiteStatement& statement) const;

    bool operator==(const RecordRow&) const = default;
};

// One row of memory_topics, without its updated_at (the moment of writing).
struct TopicRow {
    QString name;
    QString textBase64;
    QString summaryBase64;
    QString bodyBase64;
    QString archivedBodyBase64;
    qint64 isCompacted = 0;

    // The columns of `topicColumnList`, in that order.
    static MemoryResult<TopicRow> fromColumns(const QStringList& columns);
    // The topic projection of a current record, from the record's row.
    static TopicRow of(const Record& record, const RecordRow& row);
    // Binds ?1..?6 of an insert.
    void bind(SQLiteStatement& statement) const;

    bool operator==(const TopicRow&) const = default;
};

inline constexpr auto recordColumnList = "id, path, content_b64, tags_b64, status, created_at, updated_at, "
                                         "expires_at, supersedes, superseded_by, archived_content_b64, "
                                         "is_compacted";
inline constexpr auto topicColumnList =
    "name, text_b64, summary_b64, body_b64, archived_body_b64, is_compacted";

// The index value as stored: base64 of the trimmed text.
QString base64Text(const QString& text);
std::optional<QString> textFromBase64(const QString& encoded);

// A record from a topic row of the first schema, which had no record table (columns: name, body_b64,
// archived_body_b64, is_compacted, text_b64, updated_at); it gets a fresh id.
MemoryResult<Record> recordFromLegacyTopicColumns(const QStringList& columns);

} // namespace corvane::ProjectMemoryStore
