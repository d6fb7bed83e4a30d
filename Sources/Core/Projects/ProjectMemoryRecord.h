#pragma once

#include "Projects/MemoryDates.h"
#include "Projects/ProjectMemoryError.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The model of one project's memory: records, their paths and tags, their text forms, and the tree
// view. Everything here is pure; storage lives in ProjectMemoryStore.h.
namespace corvane::ProjectMemoryStore {

enum class RecordStatus { active, superseded };
QString toString(RecordStatus status);
std::optional<RecordStatus> parseRecordStatus(const QString& raw);

struct Record {
    QString id;
    QString path;
    QString content;
    QStringList tags;
    RecordStatus status = RecordStatus::active;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> supersedes;
    std::optional<QString> supersededBy;
    std::optional<QString> archivedContent;
    bool isCompacted = false;

    // Active and not expired at `now` (an expiry equal to now has passed).
    bool isCurrent(const QDateTime& now) const;
    bool isCurrentAtPath(const QString& atPath, const QDateTime& now) const;
    // "active", "expired" or "superseded".
    QString statusLabel(const QDateTime& now) const;
    // The full text: the archived content when it holds something, else the content.
    QString effectiveText() const;
    // The text shown to people and agents: the effective text when `full`, else the content, marked
    // "// compacted" when it is a compacted form.
    QString displayText(bool full) const;

    // The export form: ISO 8601 dates, absent optionals left out. Reading rejects a missing or
    // mistyped required key, a bad date or an unknown status.
    QJsonObject toJson() const;
    static std::optional<Record> fromJson(const QJsonObject& object);

    bool operator==(const Record&) const = default;
};

struct Document {
    int version = 2;
    QString index;
    QList<Record> records;

    bool operator==(const Document&) const = default;
};

// The paths the system writes itself.
inline const QString recentConversationPath = QStringLiteral("recent_conversation");
inline const QString recentConversationTopicsPath = QStringLiteral("recent_conversation_topics");
inline const QString customProvidersPath = QStringLiteral("custom_providers");

MemoryResult<QString> normalizePath(const QString& path);
bool isValidPathSegment(const QString& segment);
QStringList normalizeTags(const QStringList& tags);

// A fresh random identifier in lower case.
QString newRecordId();

// The first record at `path` whose status is active, expired or not.
std::optional<qsizetype> indexOfActiveRecord(const QString& path, const QList<Record>& records);
// The first record current at `path` at `now`.
const Record* currentRecordAtPath(const QList<Record>& records, const QString& path, const QDateTime& now);

// Replaces the text of the active record at `path`, or appends a new active record there.
void writeRecord(Document& document, const QString& path, const QString& text);

MemoryResult<QList<Record>> recordsFromTopics(const QMap<QString, QString>& topics);

// The index view: the normalised index text, then every current path as an indented tree.
QString memoryTree(const QString& index, const QList<Record>& records, const QDateTime& now = memoryNow());

} // namespace corvane::ProjectMemoryStore
