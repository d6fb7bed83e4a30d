#include "Projects/ProjectMemoryRecord.h"

#include "Platform/EnumTexts.h"
#include "Platform/JsonDecoding.h"
#include "Projects/ProjectMemoryIndex.h"

#include <QJsonArray>
#include <QUuid>
#include <map>
#include <memory>

namespace corvane::ProjectMemoryStore {

namespace {

constexpr EnumTexts<RecordStatus, 2> statusTexts{{{
    {RecordStatus::active, "active"},
    {RecordStatus::superseded, "superseded"},
}}};

const QString compactedMarker = QStringLiteral("// compacted");

std::optional<QDateTime> requiredDate(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return parseMemoryISODate(value.toString());
}

Record freshRecord(const QString& path, const QString& content, const QDateTime& now) {
    Record record;
    record.id = newRecordId();
    record.path = path;
    record.content = content;
    record.createdAt = now;
    record.updatedAt = now;
    return record;
}

struct PathNode {
    const Record* record = nullptr;
    std::map<QString, std::unique_ptr<PathNode>> children; // ordered by code unit, as the segments are ASCII
};

QString renderTree(const PathNode& node, int depth) {
    QStringList lines;
    for (const auto& [name, child] : node.children) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + QStringLiteral("- `") + name + QLatin1Char('`');
        if (child->record) {
            if (!child->record->tags.isEmpty())
                line +=
                    QStringLiteral(" [") + child->record->tags.join(QStringLiteral(", ")) + QLatin1Char(']');
            if (child->record->isCompacted)
                line += QStringLiteral(" (compacted)");
        }
        const QString below = renderTree(*child, depth + 1);
        if (!below.isEmpty())
            line += QLatin1Char('\n') + below;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString toString(RecordStatus status) {
    return statusTexts.text(status);
}

std::optional<RecordStatus> parseRecordStatus(const QString& raw) {
    return statusTexts.parse(raw);
}

bool Record::isCurrent(const QDateTime& now) const {
    return status == RecordStatus::active && (!expiresAt || *expiresAt > now);
}

bool Record::isCurrentAtPath(const QString& atPath, const QDateTime& now) const {
    return path == atPath && isCurrent(now);
}

QString Record::statusLabel(const QDateTime& now) const {
    if (status == RecordStatus::superseded)
        return QStringLiteral("superseded");
    if (expiresAt && *expiresAt <= now)
        return QStringLiteral("expired");
    return QStringLiteral("active");
}

QString Record::effectiveText() const {
    if (archivedContent && !archivedContent->trimmed().isEmpty())
        return *archivedContent;
    return content;
}

QString Record::displayText(bool full) const {
    if (full)
        return effectiveText().trimmed();
    const QString text = content.trimmed();
    return isCompacted ? compactedMarker + QLatin1Char('\n') + text : text;
}

QJsonObject Record::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("path"), path},
        {QStringLiteral("content"), content},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("status"), toString(status)},
        {QStringLiteral("createdAt"), memoryDateText(createdAt)},
        {QStringLiteral("updatedAt"), memoryDateText(updatedAt)},
        {QStringLiteral("isCompacted"), isCompacted},
    };
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), memoryDateText(*expiresAt));
    if (supersedes)
        object.insert(QStringLiteral("supersedes"), *supersedes);
    if (supersededBy)
        object.insert(QStringLiteral("supersededBy"), *supersededBy);
    if (archivedContent)
        object.insert(QStringLiteral("archivedContent"), *archivedContent);
    return object;
}

std::optional<Record> Record::fromJson(const QJsonObject& object) {
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue content = object.value(QStringLiteral("content"));
    const QJsonValue tags = object.value(QStringLiteral("tags"));
    const QJsonValue compacted = object.value(QStringLiteral("isCompacted"));
    if (!id.isString() || !path.isString() || !content.isString() || !tags.isArray() || !compacted.isBool())
        return std::nullopt;
    const auto status = parseRecordStatus(object.value(QStringLiteral("status")).toString());
    const auto createdAt = requiredDate(object, QStringLiteral("createdAt"));
    const auto updatedAt = requiredDate(object, QStringLiteral("updatedAt"));
    if (!object.value(QStringLiteral("status")).isString() || !status || !createdAt || !updatedAt)
        return std::nullopt;

    Record record;
    record.id = id.toString();
    record.path = path.toString();
    record.content = content.toString();
    for (const QJsonValue& tag : tags.toArray()) {
        if (!tag.isString())
            return std::nullopt;
        record.tags.append(tag.toString());
    }
    record.status = *status;
    record.createdAt = *createdAt;
    record.updatedAt = *updatedAt;
    record.isCompacted = compacted.toBool();

    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    if (!json::isAbsent(expires)) {
        if (!expires.isString())
            return std::nullopt;
        record.expiresAt = parseMemoryISODate(expires.toString());
        if (!record.expiresAt)
            return std::nullopt;
    }
    if (!json::readOptionalText(object, QLatin1String("supersedes"), record.supersedes) ||
        !json::readOptionalText(object, QLatin1String("supersededBy"), record.supersededBy) ||
        !json::readOptionalText(object, QLatin1String("archivedContent"), record.archivedContent))
        return std::nullopt;
    return record;
}

QJsonObject ExportTopic::toJson() const {
    return QJsonObject{{QStringLiteral("summary"), summary},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("isCompacted"), isCompacted}};
}

std::optional<ExportTopic> ExportTopic::fromJson(const QJsonObject& object) {
    const QJsonValue summary = object.value(QStringLiteral("summary"));
    const QJsonValue body = object.value(QStringLiteral("body"));
    const QJsonValue compacted = object.value(QStringLiteral("isCompacted"));
    if (!summary.isString() || !body.isString() || !compacted.isBool())
        return std::nullopt;
    return ExportTopic{summary.toString(), body.toString(), compacted.toBool()};
}

bool isValidPathSegment(const QString& segment) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return false;
    for (QChar c : segment) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

MemoryResult<QString> normalizePath(const QString& path) {
    QString text = path.trimmed();
    if (text.endsWith(QLatin1String(".md")))
        text.chop(3);
    const QStringList pieces = text.split(QLatin1Char('/'));
    for (const QString& piece : pieces) {
        if (!isValidPathSegment(piece))
            return memoryFailure(ProjectMemoryError::Code::invalidTopicName);
    }
    return text;
}

QStringList normalizeTags(const QStringList& tags) {
    QStringList result;
    for (const QString& tag : tags) {
        const QString trimmed = tag.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (result.contains(trimmed, Qt::CaseInsensitive))
            continue;
        result.append(trimmed);
    }
    return result;
}

QString newRecordId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

std::optional<qsizetype> indexOfActiveRecord(const QString& path, const QList<Record>& records) {
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).path == path && records.at(i).status == RecordStatus::active)
            return i;
    }
    return std::nullopt;
}

const Record* currentRecordAtPath(const QList<Record>& records, const QString& path, const QDateTime& now) {
    for (const Record& record : records) {
        if (record.isCurrentAtPath(path, now))
            return &record;
    }
    return nullptr;
}

void writeRecord(Document& document, const QString& path, const QString& text) {
    const QDateTime now = memoryNow();
    if (const auto index = indexOfActiveRecord(path, document.records)) {
        Record& record = document.records[*index];
        record.content = text.trimmed();
        record.archivedContent.reset();
        record.isCompacted = false;
        record.updatedAt = now;
        return;
    }
    document.records.append(freshRecord(path, text.trimmed(), now));
}

MemoryResult<QList<Record>> recordsFromTopics(const QMap<QString, QString>& topics) {
    QList<Record> records;
    for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
        const auto path = normalizePath(it.key());
        if (!path)
            return std::unexpected(path.error());
        records.append(freshRecord(*path, it.value().trimmed(), memoryNow()));
    }
    return records;
}

MemoryResult<Record> recordFromExportTopic(const QString& name, const ExportTopic& topic) {
    const auto path = normalizePath(name);
    if (!path)
        return std::unexpected(path.error());
    Record record = freshRecord(*path, topic.summary.trimmed(), memoryNow());
    record.isCompacted = topic.isCompacted;
    if (topic.isCompacted)
        record.archivedContent = topic.body.trimmed();
    return record;
}

MemoryResult<QList<Record>> recordsFromExportTopics(const QMap<QString, ExportTopic>& topics) {
    QList<Record> records;
    for (auto it = topics.cbegin(); it != topics.cend(); ++it) {
        auto record = recordFromExportTopic(it.key(), it.value());
        if (!record)
            return std::unexpected(record.error());
        records.append(std::move(*record));
    }
    return records;
}

QString memoryTree(const QString& index, const QList<Record>& records, const QDateTime& now) {
    const QString header = normalizeIndex(index);
    const QString separator = header.endsWith(QLatin1String("## Memory Tree"))
                                  ? QStringLiteral("\n\n")
                                  : QStringLiteral("\n\n## Memory Tree\n\n");
    PathNode root;
    bool any = false;
    for (const Record& record : records) {
        if (!record.isCurrent(now))
            continue;
        any = true;
        PathNode* node = &root;
        for (const QString& piece : record.path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            auto& child = node->children[piece];
            if (!child)
                child = std::make_unique<PathNode>();
            node = child.get();
        }
        node->record = &record;
    }
    if (!any)
        return header + separator + QStringLiteral("- (none yet)");
    return header + separator + renderTree(root, 0);
}

} // namespace corvane::ProjectMemoryStore
