/*
 * Copies a chat's pending files into a folder inside the project and describes each copy for the
 * prompt. stageAttachments makes the folder, then copies file by file; if one copy fails,
 * removeStagedAttachments undoes the earlier ones. The flag in the error tells the caller whether
 * its pending list is used up.
 */
#include "Runtime/Delivery/AttachmentStaging.h"

#include "Platform/AtomicFile.h"
#include "Projects/RemoteProject.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Delivery/AttachmentIngester.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace corvane {

namespace {

std::expected<void, QString> makeStagingFolder(const QString& root) {
    if (!QDir().mkpath(root))
        return std::unexpected(QStringLiteral("Cannot create ") + root);
    const QString stagingFolder = attachmentStagingFolder(root);
    // The section call drops the last component, giving the ".corvane" folder, which must be made
    // before the folder inside it.
    for (const QString& folder : {stagingFolder.section(QLatin1Char('/'), 0, -2), stagingFolder})
        if (auto made = makePrivateFolder(folder); !made)
            return made;
    return {};
}

} // namespace

QString attachmentStagingFolder(const QString& projectRoot) {
    // For the root "/" the base is empty, since the suffix brings its own slash.
    const QString base = projectRoot == QLatin1String("/") ? QString() : projectRoot;
    return base + QStringLiteral("/.corvane/telegram-attachments");
}

std::expected<QList<PreparedTelegramAttachment>, AttachmentStagingError>
stageAttachments(const QList<PendingTelegramAttachment>& pending, const RemoteProject& project) {
    QList<PreparedTelegramAttachment> staged;
    if (pending.isEmpty())
        return staged;
    const QString root = RemoteProjectStore::normalizedPath(project.path);
    // Nothing has been copied yet, so false lets the caller keep its list.
    if (auto made = makeStagingFolder(root); !made)
        return std::unexpected(AttachmentStagingError{made.error(), false});
    const QString folder = attachmentStagingFolder(root);
    const QString insideRoot = root + QLatin1Char('/');

    for (const PendingTelegramAttachment& attachment : pending) {
        const QString target = folder + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                               QLatin1Char('-') + sanitizeAttachmentFileName(attachment.displayName);
        QFile source(attachment.sourceURL.toLocalFile());
        if (!source.copy(target)) {
            const QString reason = QStringLiteral("Cannot copy ") + attachment.displayName +
                                   QStringLiteral(": ") + source.errorString();
            // All or nothing: copies already made are removed, and true makes prepareAttachments
            // drop the whole list.
            removeStagedAttachments(staged);
            return std::unexpected(AttachmentStagingError{reason, true});
        }
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        PreparedTelegramAttachment prepared;
        prepared.kind = attachment.kind;
        prepared.stagedURL = QUrl::fromLocalFile(target);
        // With root "/work/app" the first 9 characters give way to ".", leaving
        // "./.corvane/telegram-attachments/...". With root "/" the prefix is "//", which does not
        // match, so the absolute path stays.
        prepared.promptPath =
            target.startsWith(insideRoot) ? QLatin1Char('.') + target.mid(root.size()) : target;
        prepared.displayName = attachment.displayName;
        prepared.mimeType = attachment.mimeType;
        prepared.byteCount = attachment.byteCount;
        prepared.sourceURL = attachment.sourceURL;
        staged.append(prepared);
    }
    return staged;
}

// Deletes only the project copies; the files at sourceURL remain.
void removeStagedAttachments(const QList<PreparedTelegramAttachment>& attachments) {
    for (const PreparedTelegramAttachment& attachment : attachments)
        QFile::remove(attachment.stagedURL.toLocalFile());
}

} // namespace corvane
