#pragma once

#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QByteArray>
#include <QString>

// A project's whole memory as one ".cvmem" file (format "corvane-memory-export", version 1): export writes
// it, import replaces a project's memory with it.
namespace corvane::ProjectMemoryStore {

// The written file: where it is and the name it is shown under.
struct ExportedMemoryFile {
    QString filePath;
    QString fileName;
};

struct ImportedMemory {
    QString index;         // the project's new index, normalised
    qsizetype activePaths; // paths of the records current now
};

// The export is the memory core's (MemoryListings::exportDocument), the one the command-line program writes.
// Writes it into a private folder ("CorvaneMemoryExports" in the user's private temporary folder),
// readable by the user alone.
MemoryResult<ExportedMemoryFile> exportFile(const QString& projectName, const QString& projectPath);
// Writes it to `filePath` as the core's exportToFile does: the old file stays until the new one is whole.
MemoryResult<void> exportToFile(const ProjectLocation& location, const QString& filePath);
QString exportFileSlug(const QString& projectName);

// The core's import (MemoryImport): everything is checked first, then the project's memory is replaced in
// one transaction; on any failure the stored memory stays as it was.
MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const ProjectLocation& location);
MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const QString& projectPath);
// Whether the import would take the bytes as an export (its format checks, not the project's database).
bool isImportableExport(const QByteArray& bytes);
// The same for an export file, read as it goes: a large one is never held whole. A path that is not a
// readable regular file is `fileSystem`, "Could not read <path>: <reason>".
MemoryResult<ImportedMemory> importBundleFile(const QString& filePath, const ProjectLocation& location);
bool isImportableExportFile(const QString& filePath);

} // namespace corvane::ProjectMemoryStore
