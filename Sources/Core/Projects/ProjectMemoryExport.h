#pragma once

#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

// A project's whole memory as one ".cvmem" file (format "corvane-memory-export", version 1): export writes
// it, import replaces a project's memory with it.
namespace corvane::ProjectMemoryStore {

inline const QString exportFormatName = QStringLiteral("corvane-memory-export");

struct ExportBundle {
    QString format = exportFormatName;
    int version = 1;
    QDateTime exportedAt;
    QString index;
    QMap<QString, QString> topics;
    std::optional<QMap<QString, ExportTopic>> compactedTopics;
    std::optional<QList<Record>> records;

    QJsonObject toJson() const;
    bool operator==(const ExportBundle&) const = default;
};

// The written file: where it is and the name it is shown under.
struct ExportedMemoryFile {
    QString filePath;
    QString fileName;
};

struct ImportedMemory {
    QString index;                  // the project's new index, normalised
    QMap<QString, QString> summary; // path -> display text of every record current now
};

// Writes the export into a private folder ("CorvaneMemoryExports" in the user's private temporary folder),
// readable by the user alone.
MemoryResult<ExportedMemoryFile> exportFile(const QString& projectName, const QString& projectPath);
MemoryResult<QByteArray> exportDocument(const ProjectLocation& location);
MemoryResult<QByteArray> exportDocument(const QString& projectPath);
QByteArray encodeExportBundle(const ExportBundle& bundle);
QString exportFileSlug(const QString& projectName);

// Decoding problems come back as `decoding` with the reader's text; a foreign format or version as
// `invalidExport`.
MemoryResult<ExportBundle> decodeExportBundle(const QByteArray& bytes);
// Checks everything first, then replaces the project's memory in one transaction; on any failure the
// stored memory stays as it was.
MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const ProjectLocation& location);
MemoryResult<ImportedMemory> importBundle(const QByteArray& bytes, const QString& projectPath);
MemoryResult<QList<Record>> validatedImportRecords(const QList<Record>& records);
QMap<QString, QString> importSummary(const QList<Record>& records);

} // namespace corvane::ProjectMemoryStore
