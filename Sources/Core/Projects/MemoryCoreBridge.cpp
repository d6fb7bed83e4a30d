#include "Projects/MemoryCoreBridge.h"

#include "Projects/ProjectMemoryStore.h"

#include <QTimeZone>

namespace corvane::ProjectMemoryStore::bridge {

namespace {

using QtCode = ProjectMemoryError::Code;
using CoreCode = core::MemoryError::Code;

// Year -1: outside what the core stores, and never the moment of a real record.
constexpr core::Time unstorableTime{std::chrono::sys_days{std::chrono::year{-1} / 1 / 1}};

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

core::Time coreTime(const QDateTime& date) {
    if (!date.isValid())
        return unstorableTime;
    return core::Time(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

QDateTime qtTime(core::Time time) {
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
    CoreCode code = CoreCode::invalidStorage;
    switch (error.code) {
    case QtCode::duplicateNote:
        code = CoreCode::duplicateNote;
        break;
    case QtCode::topicNotFound:
        code = CoreCode::topicNotFound;
        break;
    case QtCode::activeRecordExists:
        code = CoreCode::activeRecordExists;
        break;
    case QtCode::recordNotFound:
        code = CoreCode::recordNotFound;
        break;
    case QtCode::ambiguousRecord:
        code = CoreCode::ambiguousRecord;
        break;
    case QtCode::keychainUnavailable:
        code = CoreCode::keychainUnavailable;
        break;
    case QtCode::sqliteFailed:
        code = CoreCode::sqliteFailed;
        break;
    case QtCode::storageUnavailable:
        code = CoreCode::storageUnavailable;
        break;
    case QtCode::invalidStorage:
        code = CoreCode::invalidStorage;
        break;
    case QtCode::invalidExport:
        code = CoreCode::invalidExport;
        break;
    case QtCode::invalidTopicName:
        code = CoreCode::invalidTopicName;
        break;
    case QtCode::emptyContent:
        code = CoreCode::emptyContent;
        break;
    case QtCode::unsupportedPlatform:
        code = CoreCode::unsupportedPlatform;
        break;
    case QtCode::fileSystem:
        code = CoreCode::fileSystem;
        break;
    case QtCode::decoding:
        code = CoreCode::decoding;
        break;
    }
    return {code, coreText(error.text), error.status};
}

ProjectMemoryError qtError(const core::MemoryError& error) {
    QtCode code = QtCode::invalidStorage;
    switch (error.code) {
    case CoreCode::duplicateNote:
        code = QtCode::duplicateNote;
        break;
    case CoreCode::topicNotFound:
        code = QtCode::topicNotFound;
        break;
    case CoreCode::activeRecordExists:
        code = QtCode::activeRecordExists;
        break;
    case CoreCode::recordNotFound:
        code = QtCode::recordNotFound;
        break;
    case CoreCode::ambiguousRecord:
        code = QtCode::ambiguousRecord;
        break;
    case CoreCode::keychainUnavailable:
        code = QtCode::keychainUnavailable;
        break;
    case CoreCode::sqliteFailed:
        code = QtCode::sqliteFailed;
        break;
    case CoreCode::storageUnavailable:
        code = QtCode::storageUnavailable;
        break;
    case CoreCode::invalidStorage:
        code = QtCode::invalidStorage;
        break;
    case CoreCode::invalidExport:
        code = QtCode::invalidExport;
        break;
    case CoreCode::invalidTopicName:
        code = QtCode::invalidTopicName;
        break;
    case CoreCode::emptyContent:
        code = QtCode::emptyContent;
        break;
    case CoreCode::unsupportedPlatform:
        code = QtCode::unsupportedPlatform;
        break;
    case CoreCode::fileSystem:
        code = QtCode::fileSystem;
        break;
    case CoreCode::decoding:
        code = QtCode::decoding;
        break;
    // The store migrates before this could reach a caller; should it, the memory is not usable as is.
    case CoreCode::legacyMigrationPending:
        code = QtCode::invalidStorage;
        break;
    }
    return {code, qtText(error.text), error.status};
}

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
