#include "Projects/ProjectMemoryExport.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/JsonDecoding.h"
#include "Projects/ProjectMemoryIndex.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/SortedJsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <functional>
#include <iterator>
#include <limits>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;

std::unexpected<ProjectMemoryError> decodingFailure(const QString& what) {
    return memoryFailure(Code::decoding,
                         QStringLiteral("The memory export file could not be read: %1.").arg(what));
}

// One record at the third level of the export, members in key order; the same text the general writer
// makes of Record::toJson(), without building the object.
void appendRecord(QByteArray& out, const Record& record) {
    const char* const indent = "      ";
    auto text = [&](const char* key, const QString& value) {
        out += indent;
        out += '"';
        out += key;
        out += "\" : ";
        appendJsonString(out, value);
        out += ",\n";
    };
    out += "{\n";
    if (record.archivedContent)
        text("archivedContent", *record.archivedContent);
    text("content", record.content);
    text("createdAt", memoryDateText(record.createdAt));
    if (record.expiresAt)
        text("expiresAt", memoryDateText(*record.expiresAt));
    text("id", record.id);
    out += indent;
    out += record.isCompacted ? "\"isCompacted\" : true,\n" : "\"isCompacted\" : false,\n";
    text("path", record.path);
    text("status", toString(record.status));
    if (record.supersededBy)
        text("supersededBy", *record.supersededBy);
    if (record.supersedes)
        text("supersedes", *record.supersedes);
    out += indent;
    out += "\"tags\" : ";
    if (record.tags.isEmpty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (qsizetype i = 0; i < record.tags.size(); ++i) {
            out += "        ";
            appendJsonString(out, record.tags.at(i));
            out += i + 1 < record.tags.size() ? ",\n" : "\n";
        }
        out += indent;
        out += ']';
    }
    out += ",\n";
    out += indent;
    out += "\"updatedAt\" : ";
    appendJsonString(out, memoryDateText(record.updatedAt));
    out += "\n    }";
}

} // namespace

QJsonObject ExportBundle::toJson() const {
    QJsonObject topicObject;
    for (auto it = topics.cbegin(); it != topics.cend(); ++it)
        topicObject.insert(it.key(), it.value());
    QJsonObject object{
        {QStringLiteral("format"), format},
        {QStringLiteral("version"), version},
        {QStringLiteral("exportedAt"), memoryDateText(exportedAt)},
        {QStringLiteral("index"), index},
        {QStringLiteral("topics"), topicObject},
    };
    if (compactedTopics) {
        QJsonObject compacted;
        for (auto it = compactedTopics->cbegin(); it != compactedTopics->cend(); ++it)
            compacted.insert(it.key(), it.value().toJson());
        object.insert(QStringLiteral("compactedTopics"), compacted);
    }
    if (records) {
        QJsonArray array;
        for (const Record& record : *records)
            array.append(record.toJson());
        object.insert(QStringLiteral("records"), array);
    }
    return object;
}

QByteArray encodeExportBundle(const ExportBundle& bundle) {
    // Streamed member by member in key order: building one QJsonObject of thousands of topics costs a
    // sorted insert per key.
    QByteArray out;
    auto member = [&out](const char* key, bool last, const std::function<void()>& value) {
        out += "  \"";
        out += key;
        out += "\" : ";
        value();
        out += last ? "\n" : ",\n";
    };
    auto map = [&out](const auto& entries, const auto& writeValue) {
        if (entries.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            out += "    ";
            appendJsonString(out, it.key());
            out += " : ";
            writeValue(it.value());
            out += std::next(it) == entries.cend() ? "\n" : ",\n";
        }
        out += "  }";
    };
    out += "{\n";
    if (bundle.compactedTopics) {
        member("compactedTopics", false, [&] {
            map(*bundle.compactedTopics,
                [&out](const ExportTopic& topic) { appendSortedPrettyJson(out, topic.toJson(), 2); });
        });
    }
    member("exportedAt", false, [&] { appendJsonString(out, memoryDateText(bundle.exportedAt)); });
    member("format", false, [&] { appendJsonString(out, bundle.format); });
    member("index", false, [&] { appendJsonString(out, bundle.index); });
    if (bundle.records) {
        member("records", false, [&] {
            if (bundle.records->isEmpty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (qsizetype i = 0; i < bundle.records->size(); ++i) {
                out += "    ";
                appendRecord(out, bundle.records->at(i));
                out += i + 1 < bundle.records->size() ? ",\n" : "\n";
            }
            out += "  ]";
        });
    }
    member("topics", false,
           [&] { map(bundle.topics, [&out](const QString& text) { appendJsonString(out, text); }); });
    member("version", true, [&] { out += QByteArray::number(bundle.version); });
    out += "}";
    return out;
}

QString exportFileSlug(const QString& projectName) {
    QString replaced;
    for (char32_t scalar : projectName.toUcs4()) {
        const bool keep =
            QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'-' || scalar == U'_';
        replaced += keep ? QString::fromUcs4(&scalar, 1) : QStringLiteral("-");
    }
    const QString slug = replaced.split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
    return slug.isEmpty() ? QStringLiteral("project") : slug;
}

MemoryResult<QByteArray> exportDocument(const QString& projectPath) {
    return exportDocument(ProjectLocation::of(projectPath));
}

MemoryResult<QByteArray> exportDocument(const ProjectLocation& location) {
    const auto document = load(location);
    if (!document)
        return std::unexpected(document.error());
    const QDateTime now = memoryNow();
    ExportBundle bundle;
    bundle.compactedTopics.emplace();
    for (const Record& record : document->records) {
        if (!record.isCurrent(now))
            continue;
        bundle.topics.insert(record.path, record.effectiveText());
        bundle.compactedTopics->insert(
            record.path, ExportTopic{record.content, record.effectiveText(), record.isCompacted});
    }
    bundle.exportedAt = memoryNow();
    bundle.index = document->index;
    bundle.records = document->records;
    return encodeExportBundle(bundle);
}

MemoryResult<ExportedMemoryFile> exportFile(const QString& projectName, const QString& projectPath) {
    const auto folder = privateTemporaryDirectory(QStringLiteral("CorvaneMemoryExports"));
    if (!folder)
        return memoryFailure(Code::fileSystem, folder.error());
    const QString fileName =
        QStringLiteral("corvane-memory-") + exportFileSlug(projectName) + QLatin1Char('-') +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".cvmem");
    const auto bytes = exportDocument(projectPath);
    if (!bytes)
        return std::unexpected(bytes.error());
    const QString path = *folder + QLatin1Char('/') + fileName;
    if (auto written = writeFileAtomically(path, *bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return memoryFailure(Code::fileSystem, written.error());
    return ExportedMemoryFile{path, fileName};
}

MemoryResult<ExportBundle> decodeExportBundle(const QByteArray& bytes) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return decodingFailure(parseError.errorString());
    if (!json.isObject())
        return decodingFailure(QStringLiteral("the document is not an object"));
    const QJsonObject object = json.object();

    const QJsonValue format = object.value(QStringLiteral("format"));
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue exportedAt = object.value(QStringLiteral("exportedAt"));
    const QJsonValue index = object.value(QStringLiteral("index"));
    const QJsonValue topics = object.value(QStringLiteral("topics"));
    if (!format.isString())
        return decodingFailure(QStringLiteral("\"format\" is missing"));
    const auto versionNumber = json::decodeInteger(version);
    if (!versionNumber || *versionNumber < std::numeric_limits<int>::min() ||
        *versionNumber > std::numeric_limits<int>::max())
        return decodingFailure(QStringLiteral("\"version\" is not an integer"));
    if (!exportedAt.isString() || !parseMemoryISODate(exportedAt.toString()))
        return decodingFailure(QStringLiteral("\"exportedAt\" is not an ISO 8601 date"));
    if (!index.isString())
        return decodingFailure(QStringLiteral("\"index\" is missing"));
    if (!topics.isObject())
        return decodingFailure(QStringLiteral("\"topics\" is missing"));

    ExportBundle bundle;
    bundle.format = format.toString();
    bundle.version = int(*versionNumber);
    bundle.exportedAt = *parseMemoryISODate(exportedAt.toString());
    bundle.index = index.toString();
    const QJsonObject topicObject = topics.toObject();
    for (auto it = topicObject.begin(); it != topicObject.end(); ++it) {
        if (!it.value().isString())
            return decodingFailure(QStringLiteral("a topic is not text"));
        bundle.topics.insert(it.key(), it.value().toString());
    }
    const QJsonValue compacted = object.value(QStringLiteral("compactedTopics"));
    if (!json::isAbsent(compacted)) {
        if (!compacted.isObject())
            return decodingFailure(QStringLiteral("\"compactedTopics\" is not an object"));
        bundle.compactedTopics.emplace();
        const QJsonObject compactedObject = compacted.toObject();
        for (auto it = compactedObject.begin(); it != compactedObject.end(); ++it) {
            const auto topic =
                it.value().isObject() ? ExportTopic::fromJson(it.value().toObject()) : std::nullopt;
            if (!topic)
                return decodingFailure(QStringLiteral("a compacted topic is malformed"));
            bundle.compactedTopics->insert(it.key(), *topic);
        }
    }
    const QJsonValue records = object.value(QStringLiteral("records"));
    if (!json::isAbsent(records)) {
        if (!records.isArray())
            return decodingFailure(QStringLiteral("\"records\" is not an array"));
        bundle.records.emplace();
        for (const QJsonValue& element : records.toArray()) {
            const auto record = element.isObject() ? Record::fromJson(element.toObject()) : std::nullopt;
            if (!record)
                return decodingFailure(QStringLiteral("a record is malformed"));
            bundle.records->append(*record);
        }
    }
    if (bundle.format != exportFormatName || bundle.version != 1)
        return memoryFailure(Code::invalidExport);
    return bundle;
}

MemoryResult<QList<Record>> validatedImportRecords(const QList<Record>& records) {
    QSet<QString> ids;
    QSet<QString> activePaths;
    QList<Record> validated;
    validated.reserve(records.size());
    for (const Record& record : records) {
        const QString id = record.id.trimmed().toLower();
        if (id.isEmpty() || ids.contains(id))
            return memoryFailure(Code::invalidExport);
        ids.insert(id);
        const auto path = normalizePath(record.path);
        if (!path)
            return std::unexpected(path.error());
        if (record.status == RecordStatus::active) {
            if (activePaths.contains(*path))
                return memoryFailure(Code::invalidExport);
            activePaths.insert(*path);
        }
        Record taken = record;
        taken.id = id;
        taken.path = *path;
        taken.content = record.content.trimmed();
        taken.tags = normalizeTags(record.tags);
        if (record.supersedes)
            taken.supersedes = record.supersedes->toLower();
        if (record.supersededBy)
            taken.supersededBy = record.supersededBy->toLower();
        if (record.archivedContent)
            taken.archivedContent = record.archivedContent->trimmed();
        validated.append(std::move(taken));
    }
    return validated;
}

QMap<QString, QString> importSummary(const QList<Record>& records) {
    const QDateTime now = memoryNow();
    QMap<QString, QString> summary;
    for (const Record& record : records) {
        if (record.isCurrent(now))
            summary.insert(record.path, record.displayText(false));
    }
    return summary;
}

MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const QString& projectPath) {
    return importBundle(bytes, ProjectLocation::of(projectPath));
}

MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const ProjectLocation& location) {
    const auto bundle = decodeExportBundle(bytes);
    if (!bundle)
        return std::unexpected(bundle.error());
    MemoryResult<QList<Record>> records;
    if (bundle->records && !bundle->records->isEmpty())
        records = validatedImportRecords(*bundle->records);
    else if (bundle->compactedTopics)
        records = recordsFromExportTopics(*bundle->compactedTopics);
    else
        records = recordsFromTopics(bundle->topics);
    if (!records)
        return std::unexpected(records.error());

    const QString index = normalizeIndex(bundle->index);
    if (auto saved = save(Document{2, index, *records}, location); !saved)
        return std::unexpected(saved.error());
    return ImportedMemory{index, importSummary(*records)};
}

} // namespace corvane::ProjectMemoryStore
