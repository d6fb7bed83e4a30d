/*
 * Replaces a project's memory with the content of an export and returns the text that reports the
 * outcome. Both kinds of source, bytes and a file path, go through `replaceProjectMemory`, which
 * writes the backup and then imports. The chat path picks its file from the pending attachments,
 * reads it into memory and hands that same function to the memory queue as one piece of work.
 * Failures travel as readable text, so the chat answers with a message in either case.
 */
#include "Runtime/Delivery/MemoryExportImport.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Delivery/AttachmentIngester.h"

#include <QDateTime>
#include <QFile>

namespace corvane::MemoryExportImport {

namespace {

// Returns the path of the backup written, or the reason there is none.
std::expected<QString, QString> writeBackup(const RemoteProject& project) {
    const auto dataFolder = appDataDirectory();
    if (!dataFolder)
        return std::unexpected(QStringLiteral("the application data folder is unavailable"));
    const QString folder = *dataFolder + QLatin1Char('/') + QString::fromLatin1(backupFolderName);
    if (auto made = makePrivateFolder(folder); !made)
        return std::unexpected(made.error());
    // The time goes down to milliseconds so that imports in quick succession get names of their
    // own: 05:06:07.089 ends up as "050607-089".
    const QString path = folder + QStringLiteral("/corvane-memory-") +
                         ProjectMemoryStore::exportFileSlug(project.name) + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                         QStringLiteral("-backup.cvmem");
    // Written as the memory is read, so a large memory is never held whole for its backup either.
    if (auto written =
            ProjectMemoryStore::exportToFile(ProjectMemoryStore::ProjectLocation::of(project.path), path);
        !written)
        return std::unexpected(written.error().description());
    return path;
}

} // namespace

// Looks at the name alone, in any case, so "Notes.CVMEM" passes; the content is judged by
// `isImportableExport`.
bool hasExportName(const QString& fileName) {
    return fileName.toLower().endsWith(QLatin1String(".cvmem"));
}

bool isImportableExport(const ExportSource& source) {
    return source.filePath.isEmpty() ? ProjectMemoryStore::isImportableExport(source.bytes)
                                     : ProjectMemoryStore::isImportableExportFile(source.filePath);
}

QString selectProjectText() {
    return QStringLiteral("Select a project before importing a memory export file.");
}

std::expected<QString, QString> replaceProjectMemory(const RemoteProject& project, const QString& displayName,
                                                     const ExportSource& source) {
    const QString failedHeading =
        QStringLiteral("Memory import failed for ") + displayName + QStringLiteral(".\n\n");
    // Must be complete before the import starts: a failure returns here, with the current memory
    // untouched and no import tried.
    const auto backup = writeBackup(project);
    if (!backup)
        return std::unexpected(failedHeading + QStringLiteral("The current memory could not be backed up: ") +
                               backup.error());
    const auto location = ProjectMemoryStore::ProjectLocation::of(project.path);
    const auto imported = source.filePath.isEmpty()
                              ? ProjectMemoryStore::importBundle(source.bytes, location)
                              : ProjectMemoryStore::importBundleFile(source.filePath, location);
    if (!imported)
        return std::unexpected(failedHeading + imported.error().description());
    return QStringLiteral("Project memory replaced from export file.\n\nFile: ") + displayName +
           QStringLiteral("\nProject: ") + project.name + QStringLiteral("\nTopics: ") +
           QString::number(imported->activePaths) + QStringLiteral("\nBackup of the previous memory: ") +
           *backup;
}

// The reference parameters are used only before the `co_await`; what comes after it needs just the
// result.
QCoro::Task<std::optional<BridgeSurfaceMessage>> importPendingExport(AttachmentIngester& ingester,
                                                                     const RemoteProjectStore& projects,
                                                                     ProjectMemoryQueue& queue,
                                                                     QString chatID) {
    std::optional<std::pair<QString, QByteArray>> chosen;
    for (const PendingTelegramAttachment& attachment : ingester.pendingAttachments(chatID)) {
        if (!hasExportName(attachment.displayName))
            continue;
        const QString path = attachment.sourceURL.toLocalFile();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Asks for one byte beyond the limit, so a file that is too large shows itself without
        // being read whole: with a limit of 10, getting 11 bytes means too large, getting 10 means
        // it fits. A file that is too large or not importable stays pending, and the search goes
        // on.
        const QByteArray bytes = file.read(AttachmentIngester::maxBytes + 1);
        if (bytes.size() > AttachmentIngester::maxBytes || !isImportableExport(ExportSource{bytes, {}}))
            continue;
        // The bytes are kept here first, as the import runs after the attachment is gone. Leaving
        // the loop right after the removal means that one export is taken per call and the changed
        // list is not walked further.
        chosen.emplace(attachment.displayName, bytes);
        // Consumed before the project is checked: the file is not offered to the next prompt either way.
        ingester.removePendingAttachment(chatID, path);
        break;
    }
    if (!chosen)
        co_return std::nullopt;

    // The project is settled now, before queueing, so selecting another one while the import waits
    // does not redirect it.
    const auto project = projects.selectedProject();
    if (!project)
        co_return BridgeSurfaceMessage{.text = selectProjectText()};
    // Captures copies, so the queued work holds no reference into this coroutine's frame, whatever
    // becomes of it before the work runs.
    std::function<MemoryResult<QString>()> work = [project = *project, chosen = *chosen] {
        const auto replaced = replaceProjectMemory(project, chosen.first, ExportSource{chosen.second, {}});
        // Success and failure both become the result's value, since either is already the text to
        // show.
        return MemoryResult<QString>(replaced ? *replaced : replaced.error());
    };
    auto importing = queue.run<QString>(std::move(work));
    const MemoryResult<QString> reply = co_await std::move(importing);
    co_return BridgeSurfaceMessage{.text = reply.value_or(QString())};
}

} // namespace corvane::MemoryExportImport
