/*
 * Carries the record model between Qt types and the memory core, which holds the rules for status,
 * paths, tags, text forms and the tree. Most functions copy just the fields a rule needs into core
 * records, ask the core, and convert the answer back. Where the answer is a place in a list, it is
 * applied to the caller's own list, which works because the copies keep its order. The JSON form
 * is written and checked here, with dates and status going through shared helpers. Nothing is
 * stored between calls.
 */
#include "Projects/ProjectMemoryRecord.h"

#include "Platform/JsonDecoding.h"
#include "Projects/MemoryCoreBridge.h"

#include <QJsonArray>

namespace corvane::ProjectMemoryStore {

namespace {

using namespace bridge;

// Anything but active becomes superseded, and `parseRecordStatus` does the same in the other
// direction. A third status would need its own case in both, or it would silently turn into
// superseded.
core::RecordStatus coreStatus(RecordStatus status) {
    return status == RecordStatus::active ? core::RecordStatus::active : core::RecordStatus::superseded;
}

// Whether a record counts turns on its status and expiry alone.
core::Record coreLifecycle(const Record& record) {
    core::Record result;
    // No text is copied, so asking about a record costs the same however long its content is.
    result.status = coreStatus(record.status);
    if (record.expiresAt)
        result.expiresAt = coreTime(*record.expiresAt);
    return result;
}

// The record's texts without its dates and links, for the text rules.
core::Record coreTextFields(const Record& record) {
    core::Record result;
    result.content = coreText(record.content);
    if (record.archivedContent)
        result.archivedContent = coreText(*record.archivedContent);
    result.isCompacted = record.isCompacted;
    return result;
}

// What the tree shows of a record: where it is, whether it counts, its tags and compaction.
core::Record coreTreeEntry(const Record& record) {
    core::Record result = coreRecordStatus(record);
    result.tags = bridge::coreTexts(record.tags);
    result.isCompacted = record.isCompacted;
    return result;
}

// Gives one entry per record in the same order, so a position in the result is also the position
// in `records`. `indexOfActiveRecord`, `currentRecordAtPath` and `writeRecord` depend on this;
// skipping a record here would make them pick the wrong one.
std::vector<core::Record> coreStatuses(const QList<Record>& records) {
    std::vector<core::Record> result;
    result.reserve(std::size_t(records.size()));
    for (const Record& record : records)
        result.push_back(coreRecordStatus(record));
    return result;
}

// A missing key reads as an undefined value, which is not a string, so it fails the same way as a
// mistyped one.
std::optional<QDateTime> requiredDate(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return parseMemoryISODate(value.toString());
}

// Both dates get the same moment. Status stays active by default, with no tags, expiry or links;
// the path is taken as given, so the caller normalises it first.
Record freshRecord(const QString& path, const QString& content, const QDateTime& now) {
    Record record;
    record.id = newRecordId();
    record.path = path;
    record.content = content;
    record.createdAt = now;
    record.updatedAt = now;
    return record;
}

} // namespace

QString toString(RecordStatus status) {
    return qtText(core::toString(coreStatus(status)));
}

std::optional<RecordStatus> parseRecordStatus(const QString& raw) {
    const auto status = core::parseRecordStatus(coreText(raw));
    if (!status)
        return std::nullopt;
    return *status == core::RecordStatus::active ? RecordStatus::active : RecordStatus::superseded;
}

bool Record::isCurrent(const QDateTime& now) const {
    return coreLifecycle(*this).isCurrent(coreTime(now));
}

bool Record::isCurrentAtPath(const QString& atPath, const QDateTime& now) const {
    // Needs the path as well, which `coreLifecycle` leaves out.
    return coreRecordStatus(*this).isCurrentAtPath(coreText(atPath), coreTime(now));
}

QString Record::statusLabel(const QDateTime& now) const {
    return qtText(coreLifecycle(*this).statusLabel(coreTime(now)));
}

QString Record::effectiveText() const {
    return qtText(coreTextFields(*this).effectiveText());
}

QString Record::displayText(bool full) const {
    return qtText(coreTextFields(*this).displayText(full));
}

QJsonObject Record::toJson() const {
    // These eight keys are the ones `fromJson` requires, so dropping or renaming one here makes
    // the result unreadable there. An empty tag list is still written, as an empty array.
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
    // Types are checked before any value is taken, because Qt's conversions give an empty text or
    // false for a wrong type instead of failing.
    if (!id.isString() || !path.isString() || !content.isString() || !tags.isArray() || !compacted.isBool())
        return std::nullopt;
    const auto status = parseRecordStatus(object.value(QStringLiteral("status")).toString());
    const auto createdAt = requiredDate(object, QStringLiteral("createdAt"));
    const auto updatedAt = requiredDate(object, QStringLiteral("updatedAt"));
    // The status needs its own type check: for a number or a missing key, `toString()` above has
    // already given an empty text.
    if (!object.value(QStringLiteral("status")).isString() || !status || !createdAt || !updatedAt)
        return std::nullopt;

    Record record;
    record.id = id.toString();
    record.path = path.toString();
    record.content = content.toString();
    // One tag that is not a string rejects the whole record. Tags and path are taken as they
    // stand, without normalising.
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
    // An expiry that is present but unreadable rejects the record. Ignoring it would turn a
    // temporary record into one that does not expire.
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

bool isValidPathSegment(const QString& segment) {
    return core::isValidPathSegment(coreText(segment));
}

MemoryResult<QString> normalizePath(const QString& path) {
    return qtResult(core::normalizePath(coreText(path)),
                    [](const std::string& text) { return qtText(text); });
}

QStringList normalizeTags(const QStringList& tags) {
    return qtTexts(core::normalizeTags(bridge::coreTexts(tags)));
}

QString newRecordId() {
    return qtText(core::newRecordId());
}

std::optional<qsizetype> indexOfActiveRecord(const QString& path, const QList<Record>& records) {
    const auto index = core::indexOfActiveRecord(coreText(path), coreStatuses(records));
    return index ? std::optional<qsizetype>(qsizetype(*index)) : std::nullopt;
}

// The core's answer points into `statuses`, so its distance from the start is the index: a match
// on the third entry gives 2, and `records.at(2)` is returned. That pointer belongs to the
// caller's list and must not be used after the list changes or goes away.
const Record* currentRecordAtPath(const QList<Record>& records, const QString& path, const QDateTime& now) {
    const std::vector<core::Record> statuses = coreStatuses(records);
    const core::Record* found = core::currentRecordAtPath(statuses, coreText(path), coreTime(now));
    return found ? &records.at(found - statuses.data()) : nullptr;
}

void writeRecord(Document& document, const QString& path, const QString& text) {
    // The core decides which record takes the text and how; only that record crosses back.
    core::Document statuses{document.version, {}, coreStatuses(document.records)};
    const std::string corePath = coreText(path);
    // Looked up before the write, since afterwards the path has an active record in either case
    // and an appended one could not be told from a replaced one.
    const auto index = core::indexOfActiveRecord(corePath, statuses.records);
    core::writeRecord(statuses, corePath, coreText(text));
    // No active record was there, so the core has added one at the end, and it is converted whole.
    if (!index) {
        document.records.append(qtRecord(statuses.records.back()));
        return;
    }
    const core::Record& written = statuses.records[*index];
    // Only the text fields and the update time are taken over. Id, tags, creation date, expiry and
    // links stay as they are in `document`, because the copies given to the core were made for
    // status checks and are no source for them.
    Record& record = document.records[qsizetype(*index)];
    record.content = qtText(written.content);
    // Assigned even when empty, so an archived text from an earlier compaction does not outlive
    // the content it belonged to.
    record.archivedContent =
        written.archivedContent ? std::optional<QString>(qtText(*written.archivedContent)) : std::nullopt;
    record.isCompacted = written.isCompacted;
    record.updatedAt = qtTime(written.updatedAt);
}

// Builds one active record per entry, in key order, with the text trimmed. The first key that is
// not a valid path ends the work with its error, and the records built so far are dropped.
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

// Contents are not handed over, so drawing the tree does not convert the records' texts.
QString memoryTree(const QString& index, const QList<Record>& records, const QDateTime& now) {
    std::vector<core::Record> entries;
    entries.reserve(std::size_t(records.size()));
    for (const Record& record : records)
        entries.push_back(coreTreeEntry(record));
    return qtText(core::memoryTree(coreText(index), entries, coreTime(now)));
}

} // namespace corvane::ProjectMemoryStore
