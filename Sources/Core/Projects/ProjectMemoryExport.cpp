/*
 * Moves a project's memory to and from export files, with the memory core doing the reading and
 * writing of the format. Exporting names a file in a private temporary folder and has the core
 * fill it, first bringing in an older memory if one waits. Importing and checking accept either
 * bytes in memory or a file path, and both forms give the core a reader over the data. Core
 * results and errors are converted to Qt types before they are returned.
 */
#include "Projects/ProjectMemoryExport.h"

#include "MemoryCore/MemoryExportFile.h"
#include "MemoryCore/MemoryImport.h"
#include "Platform/AppPaths.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemoryStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <type_traits>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;
namespace core = memorycore;

} // namespace

// Runs of replaced characters and hyphens shrink to one hyphen, and those at the ends vanish: "My
// App: v2" becomes "My-App--v2" and then "My-App-v2". A name with nothing to keep, such as "!!!",
// gives "project".
QString exportFileSlug(const QString& projectName) {
    QString replaced;
    // Walks whole code points, so a letter outside the basic plane is tested and kept as one
    // character, not as two surrogates.
    for (char32_t scalar : projectName.toUcs4()) {
        const bool keep =
            QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'-' || scalar == U'_';
        replaced += keep ? QString::fromUcs4(&scalar, 1) : QStringLiteral("-");
    }
    const QString slug = replaced.split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
    return slug.isEmpty() ? QStringLiteral("project") : slug;
}

MemoryResult<void> exportToFile(const ProjectLocation& location, const QString& filePath) {
    const core::ProjectLocation place = bridge::coreLocation(location);
    const std::string file = QFile::encodeName(filePath).toStdString();
    auto written = core::exportToFile(place, file);
    // Only this error is worth a second try. The retry happens once, and its result, good or bad,
    // is what the caller gets.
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
    // The slug keeps path separators in a project name out of the file name; the time is local, to
    // the second.
    const QString fileName =
        QStringLiteral("corvane-memory-") + exportFileSlug(projectName) + QLatin1Char('-') +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".cvmem");
    const QString path = *folder + QLatin1Char('/') + fileName;
    if (auto written = exportToFile(ProjectLocation::of(projectPath), path); !written)
        return std::unexpected(written.error());
    return ExportedMemoryFile{path, fileName};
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

// Takes no project location: the answer depends on the bytes alone.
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
    // The descriptor belongs to `file`, which closes it when this function returns, so `read` must
    // finish with the bytes before then and keep no reader for later.
    auto result = read(core::fileBytes(file.handle(), filePath.toStdString()));
    if (!result)
        return std::unexpected(bridge::qtError(result.error()));
    // A void result has no value to move out, so success is returned as an empty expected.
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace

MemoryResult<ImportedMemory> importBundleFile(const QString& filePath, const ProjectLocation& location) {
    // The result type is spelled out because it cannot be deduced from a lambda passed as a
    // std::function.
    const auto imported =
        readingExportFile<core::ImportedMemory>(filePath, [&location](const core::ReadAt& bytes) {
            return core::importExport(bytes, bridge::coreLocation(location));
        });
    // The helper has already converted core errors, so this one passes on as it is.
    if (!imported)
        return std::unexpected(imported.error());
    return ImportedMemory{bridge::qtText(imported->index), qsizetype(imported->activePaths)};
}

// False covers a path that is not a regular file and a file that cannot be opened, as well as
// contents the core rejects; the reason is dropped.
bool isImportableExportFile(const QString& filePath) {
    return readingExportFile<void>(filePath,
                                   [](const core::ReadAt& bytes) { return core::checkExport(bytes); })
        .has_value();
}

} // namespace corvane::ProjectMemoryStore
