/*
 * Takes files and raw data dropped on the window and either stages them as attachments or, when
 * one is a valid memory export, replaces the selected project's memory with it. The export path is
 * tried first and ends the request whenever it finds a candidate, even if the import then fails.
 * It runs in a fixed order: pick a project, back up its memory, import, announce. Each result
 * comes back as a surface outcome whose appended messages the window can draw.
 */
#include "Runtime/AppWindowAttachments.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/AppSurfaceReplies.h"
#include "Runtime/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace corvane {

namespace {

BridgeSurfaceActionOutcome appending(const QString& text) {
    BridgeSurfaceActionOutcome outcome;
    outcome.appended = {BridgeSurfaceMessage{.text = text}};
    return outcome;
}

// Gives nothing only when a file cannot be opened; an empty file gives an empty array, which is
// still a value.
std::optional<QByteArray> bytesOf(const BridgeAttachmentImportItem& item) {
    if (const auto* data = std::get_if<BridgeAttachmentImportItem::Data>(&item.value))
        return data->data;
    // A URL that is not a local file turns into an empty path here, so the open below fails and
    // the caller gets nothing.
    QFile file(std::get<BridgeAttachmentImportItem::File>(item.value).url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The project's memory as it is now, written where only this user can read it.
std::expected<QString, QString> writeBackup(const RemoteProject& project) {
    const auto dataFolder = appDataDirectory();
    if (!dataFolder)
        return std::unexpected(QStringLiteral("the application data folder is unavailable"));
    const QString folder =
        *dataFolder + QLatin1Char('/') + QString::fromLatin1(AppWindowAttachments::backupFolderName);
    // The folder must exist and be private before the export is made, so a failure here costs no
    // work and leaves no file.
    if (auto made = makePrivateFolder(folder); !made)
        return std::unexpected(made.error());
    const auto document = ProjectMemoryStore::exportDocument(project.path);
    if (!document)
        return std::unexpected(document.error().description());
    // The milliseconds in the name keep the backups of two imports within the same second apart.
    const QString path = folder + QStringLiteral("/corvane-memory-") +
                         ProjectMemoryStore::exportFileSlug(project.name) + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                         QStringLiteral("-backup.cvmem");
    if (auto written = writeFileAtomically(path, *document, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return std::unexpected(written.error());
    return path;
}

} // namespace

AppAttachmentStaging::~AppAttachmentStaging() = default;

AppWindowAttachments::AppWindowAttachments(RemoteProjectStore& projects, AppSurfaceReplies& replies,
                                           BridgeLog& log, QObject* parent)
    : QObject(parent), m_projects(projects), m_replies(replies), m_log(log) {}

QString AppWindowAttachments::itemName(const BridgeAttachmentImportItem& item) {
    if (const auto* data = std::get_if<BridgeAttachmentImportItem::Data>(&item.value))
        return data->fileName;
    return std::get<BridgeAttachmentImportItem::File>(item.value).url.fileName();
}

QCoro::Task<BridgeSurfaceActionOutcome>
AppWindowAttachments::importAttachments(QList<BridgeAttachmentImportItem> items) {
    if (items.isEmpty())
        co_return appending(QStringLiteral("No attachment found."));
    // Any outcome from here answers the whole request, so the loop below is not reached: with a
    // picture and a valid export together, only the export is handled.
    if (auto imported = importMemoryExport(items))
        co_return *imported;

    QStringList failures;
    bool saved = false;
    // A failed item does not stop the ones after it.
    for (const BridgeAttachmentImportItem& item : items) {
        // Without a staging object each item fails with the same text, so the request ends in the
        // ordinary failure report. The error branch is spelled out as a full expected so that both
        // branches have one type.
        const auto staged = m_staging ? m_staging->stage(BridgeRuntimeModel::appSurfaceChatID, item)
                                      : std::expected<void, QString>(std::unexpected(
                                            QStringLiteral("attachments are not available in this build")));
        if (staged)
            saved = true;
        else
            failures.append(QStringLiteral("Failed to save ") + itemName(item) + QStringLiteral(": ") +
                            staged.error());
    }
    if (!failures.isEmpty())
        m_log.append(BridgeLogEntry::Kind::error, failures.join(QLatin1Char('\n')));
    // One saved item is enough for an empty outcome: if one of three fails, its reason is found in
    // the log alone.
    if (saved)
        co_return BridgeSurfaceActionOutcome();
    // Reached only when nothing was saved; the list was not empty, so there is at least one
    // failure to show.
    co_return appending(failures.join(QLatin1Char('\n')));
}

std::optional<BridgeSurfaceActionOutcome>
AppWindowAttachments::importMemoryExport(const QList<BridgeAttachmentImportItem>& items) {
    // Only the first valid export counts; anything else that merely looks like one is attached instead.
    std::optional<std::pair<QString, QByteArray>> candidate;
    for (const BridgeAttachmentImportItem& item : items) {
        const QString name = itemName(item);
        // The ending is compared in lower case, so "Notes.CVMEM" is looked at too.
        if (!name.toLower().endsWith(QLatin1String(".cvmem")))
            continue;
        const auto bytes = bytesOf(item);
        // The ending alone proves nothing: a file that cannot be read or decoded is passed over,
        // and the search goes on with the next item.
        if (bytes && ProjectMemoryStore::decodeExportBundle(*bytes)) {
            candidate.emplace(name, *bytes);
            break;
        }
    }
    if (!candidate)
        return std::nullopt;
    const auto& [name, bytes] = *candidate;

    const auto project = m_projects.selectedProject();
    // Asked only after a valid export was found, so ordinary attachments need no selected project.
    if (!project)
        return appending(QStringLiteral("Select a project before importing a memory export file."));

    const QString failedHeading =
        QStringLiteral("Memory import failed for ") + name + QStringLiteral(".\n\n");
    // The import replaces everything at once; without a copy of what was there, nothing is replaced.
    const auto backup = writeBackup(*project);
    // Returning here keeps the import below from running, so the memory stays as it was.
    if (!backup)
        return appending(failedHeading + QStringLiteral("The current memory could not be backed up: ") +
                         backup.error());
    // The bytes are those already decoded above, not read again, so a file changed meanwhile makes
    // no difference. If this fails, the backup just written stays on disk.
    const auto imported = ProjectMemoryStore::importBundle(bytes, project->path);
    if (!imported)
        return appending(failedHeading + imported.error().description());

    const QString notice = QStringLiteral("Project memory replaced from export file.\n\nFile: ") + name +
                           QStringLiteral("\nProject: ") + project->name + QStringLiteral("\nTopics: ") +
                           QString::number(imported->summary.size()) +
                           QStringLiteral("\nBackup of the previous memory: ") + *backup;
    // The same expanded list is logged, mirrored and returned, so the three places show the same
    // messages.
    const auto messages = AppSurfaceReplies::expandFollowUpMessages(BridgeSurfaceMessage{.text = notice});
    m_replies.logOutboundMessages(messages);
    m_replies.mirrorResponses(messages, {});
    BridgeSurfaceActionOutcome outcome;
    outcome.appended = messages;
    return outcome;
}

} // namespace corvane
