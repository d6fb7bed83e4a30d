#include "Projects/ProjectMemoryExport.h"

#include "MemoryCore/MemoryExportFile.h"
#include "MemoryCore/MemoryImport.h"
#include "MemoryCore/MemoryListings.h"
#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/JsonDecoding.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemoryIndex.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/SortedJsonWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;
namespace core = memorycore;

std::unexpected<ProjectMemoryError> decodingFailure(const QString& what) {
    return memoryFailure(Code::decoding,
                         QStringLiteral("The memory export file could not be read: %1.").arg(what));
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
    // The core writes to a descriptor; a file in memory takes the text.
    const int file = ::memfd_create("corvane-memory-export", MFD_CLOEXEC);
    if (file < 0)
        return memoryFailure(Code::fileSystem, QString::fromLocal8Bit(std::strerror(errno)));
    const auto closing = qScopeGuard([file] { ::close(file); });
    const core::Time now = core::memoryNow();
    const std::string spillFolder = QFile::encodeName(QDir::tempPath()).toStdString();
    auto written = readAsStored(location, [&](core::SQLiteDatabase& db, const std::string& index) {
        return core::MemoryListings::exportDocument(
            core::MemoryListings::Context{db, index, now, spillFolder}, now, file);
    });
    if (!written)
        return std::unexpected(written.error());
    QFile bytes;
    if (::lseek(file, 0, SEEK_SET) != 0 || !bytes.open(file, QIODevice::ReadOnly))
        return memoryFailure(Code::fileSystem, QString::fromLocal8Bit(std::strerror(errno)));
    return bytes.readAll();
}

MemoryResult<void> exportToFile(const ProjectLocation& location, const QString& filePath) {
    const core::ProjectLocation place = bridge::coreLocation(location);
    const std::string file = QFile::encodeName(filePath).toStdString();
    auto written = core::exportToFile(place, file);
    if (!written && written.error().code == core::MemoryError::Code::legacyMigrationPending) {
        // An older encrypted memory waits: reading the project brings it in.
        if (auto migrated = read(location, Selection{}); !migrated)
            return std::unexpected(migrated.error());
        written = core::exportToFile(place, file);
    }
    return bridge::qtResult(written);
}

MemoryResult<ExportedMemoryFile> exportFile(const QString& projectName, const QString& projectPath) {
    const auto folder = privateTemporaryDirectory(QStringLiteral("CorvaneMemoryExports"));
    if (!folder)
        return memoryFailure(Code::fileSystem, folder.error());
    const QString fileName =
        QStringLiteral("corvane-memory-") + exportFileSlug(projectName) + QLatin1Char('-') +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".cvmem");
    const QString path = *folder + QLatin1Char('/') + fileName;
    if (auto written = exportToFile(ProjectLocation::of(projectPath), path); !written)
        return std::unexpected(written.error());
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

MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const QString& projectPath) {
    return importBundle(bytes, ProjectLocation::of(projectPath));
}

MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const ProjectLocation& location) {
    const auto imported =
        core::importExport(core::memoryBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
                           bridge::coreLocation(location));
    if (!imported)
        return std::unexpected(bridge::qtError(imported.error()));
    return ImportedMemory{bridge::qtText(imported->index), qsizetype(imported->activePaths)};
}

bool isImportableExport(const QByteArray& bytes) {
    return core::checkExport(
               core::memoryBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        .has_value();
}

namespace {

// Runs `read` over the file's bytes as it goes, so that an export of any size is never held whole.
template <typename T>
MemoryResult<T> readingExportFile(const QString& filePath,
                                  const std::function<core::Result<T>(const core::ReadAt&)>& read) {
    // Opening a pipe waits for a writer and reading a device may never end: only files are exports.
    if (!QFileInfo(filePath).isFile())
        return memoryFailure(Code::fileSystem,
                             QStringLiteral("Could not read %1: not a regular file").arg(filePath));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return memoryFailure(Code::fileSystem,
                             QStringLiteral("Could not read %1: %2").arg(filePath, file.errorString()));
    auto result = read(core::fileBytes(file.handle(), filePath.toStdString()));
    if (!result)
        return std::unexpected(bridge::qtError(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace

MemoryResult<ImportedMemory> importBundleFile(const QString& filePath, const ProjectLocation& location) {
    const auto imported =
        readingExportFile<core::ImportedMemory>(filePath, [&location](const core::ReadAt& bytes) {
            return core::importExport(bytes, bridge::coreLocation(location));
        });
    if (!imported)
        return std::unexpected(imported.error());
    return ImportedMemory{bridge::qtText(imported->index), qsizetype(imported->activePaths)};
}

bool isImportableExportFile(const QString& filePath) {
    return readingExportFile<void>(filePath,
                                   [](const core::ReadAt& bytes) { return core::checkExport(bytes); })
        .has_value();
}

} // namespace corvane::ProjectMemoryStore
