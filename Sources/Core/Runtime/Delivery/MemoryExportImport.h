#pragma once

#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <expected>
#include <optional>

namespace corvane {

class AttachmentIngester;
class ProjectMemoryQueue;
class RemoteProjectStore;
struct RemoteProject;

// A project's memory replaced by a memory export (".cvmem") the user hands over, in the chat or in the
// window. The import replaces everything at once, so the memory there before is first written as an
// export of its own into the application data folder, readable by the user alone, and the reply names
// that file: a wrong file can be undone by importing the backup. Without a backup nothing is replaced.
namespace MemoryExportImport {

inline constexpr auto backupFolderName = "MemoryBackups";

// An export handed over: its bytes, already read, or a file on disk, read as it goes so that an export of
// any size is never held whole.
struct ExportSource {
    QByteArray bytes;
    QString filePath; // when set, the file is read and `bytes` is not
};

bool hasExportName(const QString& fileName);
// The source is an export of a format and version this program reads. A file is read to its end: call it
// on the memory queue for one.
bool isImportableExport(const ExportSource& source);

QString selectProjectText();
// Backs up, imports and says how it went: the notice, or the failure's text. Touches the database: call it
// on the memory queue.
std::expected<QString, QString> replaceProjectMemory(const RemoteProject& project, const QString& displayName,
                                                     const ExportSource& source);

// The chat's side: the first importable export among the chat's pending attachments is taken off the
// list (and its stored file deleted) whatever happens next, then imported into the selected project on
// the memory queue. Nothing when the chat has no such file; the other attachments stay pending.
QCoro::Task<std::optional<BridgeSurfaceMessage>> importPendingExport(AttachmentIngester& ingester,
                                                                     const RemoteProjectStore& projects,
                                                                     ProjectMemoryQueue& queue,
                                                                     QString chatID);

} // namespace MemoryExportImport

} // namespace corvane
