/*
 * Copies project-memory values between their Qt types and the memory core's types. Document
 * conversion goes through record conversion, which goes through the text, list, time and optional
 * helpers. The functions keep no state and report no errors of their own; a field added to a
 * record must be added in both directions, or it is lost in crossing.
 */
#include "Projects/MemoryCoreBridge.h"

#include "Projects/ProjectMemoryStore.h"

#include <QTimeZone>

namespace corvane::ProjectMemoryStore::bridge {

namespace {

// Year -1: outside what the core stores, and never the moment of a real record.
constexpr core::Time unstorableTime{std::chrono::sys_days{std::chrono::year{-1} / 1 / 1}};

// Absent stays absent and an empty text stays a present empty text, so the two remain distinct on
// the other side.
template <typename T> std::optional<T> coreOptional(const std::optional<QString>& text) {
    return text ? std::optional<T>(coreText(*text)) : std::nullopt;
}

std::optional<QString> qtOptional(const std::optional<std::string>& text) {
    return text ? std::optional<QString>(qtText(*text)) : std::nullopt;
}

} // namespace

std::string coreText(const QString& text) {
    return text.toStdString();
}

// The length comes from the view, so the text need not end in a null and may contain one. Bytes
// that are not valid UTF-8 become replacement characters and do not survive a round trip.
QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::vector<std::string> coreTexts(const QStringList& texts) {
    std::vector<std::string> result;
    result.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        result.push_back(coreText(text));
    return result;
}

QStringList qtTexts(const std::vector<std::string>& texts) {
    QStringList result;
    result.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts)
        result.append(qtText(text));
    return result;
}

// Keeps the moment, not the time zone: 1500 ms after the epoch comes back from qtTime as
// 1970-01-01T00:00:01.500 in UTC, whatever zone the date had.
core::Time coreTime(const QDateTime& date) {
    if (!date.isValid())
        return unstorableTime;
    return core::Time(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

QDateTime qtTime(core::Time time) {
    // Has to precede the conversion, which would otherwise give a valid date in year -1.
    if (time == unstorableTime)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(time.time_since_epoch().count(), QTimeZone::utc());
}

core::Record coreRecord(const Record& record) {
    core::Record result;
    result.id = coreText(record.id);
    result.path = coreText(record.path);
    result.content = coreText(record.content);
    result.tags = coreTexts(record.tags);
    result.status =
        record.status == RecordStatus::active ? core::RecordStatus::active : core::RecordStatus::superseded;
    result.createdAt = coreTime(record.createdAt);
    result.updatedAt = coreTime(record.updatedAt);
    // An expiry that is present but invalid crosses as the unstorable time, not as an absent one,
    // which would make the record look as if it had no expiry.
    if (record.expiresAt)
        result.expiresAt = coreTime(*record.expiresAt);
    result.supersedes = coreOptional<std::string>(record.supersedes);
    result.supersededBy = coreOptional<std::string>(record.supersededBy);
    result.archivedContent = coreOptional<std::string>(record.archivedContent);
    result.isCompacted = record.isCompacted;
    return result;
}

Record qtRecord(const core::Record& record) {
    Record result;
    result.id = qtText(record.id);
    result.path = qtText(record.path);
    result.content = qtText(record.content);
    result.tags = qtTexts(record.tags);
    result.status =
        record.status == core::RecordStatus::active ? RecordStatus::active : RecordStatus::superseded;
    result.createdAt = qtTime(record.createdAt);
    result.updatedAt = qtTime(record.updatedAt);
    if (record.expiresAt)
        result.expiresAt = qtTime(*record.expiresAt);
    result.supersedes = qtOptional(record.supersedes);
    result.supersededBy = qtOptional(record.supersededBy);
    result.archivedContent = qtOptional(record.archivedContent);
    result.isCompacted = record.isCompacted;
    return result;
}

// Leaves the id, content, tags and other dates at their defaults, which spares their conversion,
// so the result must not be stored or converted back as a full record.
core::Record coreRecordStatus(const Record& record) {
    core::Record result;
    result.path = coreText(record.path);
    result.status =
        record.status == RecordStatus::active ? core::RecordStatus::active : core::RecordStatus::superseded;
    if (record.expiresAt)
        result.expiresAt = coreTime(*record.expiresAt);
    return result;
}

core::Document coreDocument(const Document& document) {
    core::Document result{document.version, coreText(document.index), {}};
    result.records.reserve(std::size_t(document.records.size()));
    for (const Record& record : document.records)
        result.records.push_back(coreRecord(record));
    return result;
}

Document qtDocument(const core::Document& document) {
    Document result{document.version, qtText(document.index), {}};
    result.records.reserve(qsizetype(document.records.size()));
    for (const core::Record& record : document.records)
        result.records.append(qtRecord(record));
    return result;
}

core::MemoryError coreError(const ProjectMemoryError& error) {
    return {error.code, coreText(error.text), error.status};
}

ProjectMemoryError qtError(const core::MemoryError& error) {
    return {error.code, qtText(error.text), error.status};
}

// The canonical bytes are copied as they are, since a file system path need not be valid UTF-8 and
// a text conversion could alter it; the other two members go through coreText.
core::ProjectLocation coreLocation(const ProjectLocation& location) {
    return {location.canonicalBytes.toStdString(), coreText(location.canonicalPath), coreText(location.key)};
}

ProjectLocation qtLocation(const core::ProjectLocation& location) {
    return {QByteArray::fromStdString(location.canonicalBytes), qtText(location.canonicalPath),
            qtText(location.key)};
}

core::Selection coreSelection(const Selection& selection) {
    return {coreTexts(selection.paths), coreOptional<std::string>(selection.target), selection.currentOnly,
            selection.withLinks};
}

} // namespace corvane::ProjectMemoryStore::bridge
