#pragma once

#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QList>
#include <QString>
#include <expected>

namespace corvane {

struct PendingTelegramAttachment;
struct RemoteProject;

// Why staging stopped, and whether the chat's pending files were used up by the attempt: a staging
// folder that cannot be made leaves them for the next prompt, a failed copy does not.
struct AttachmentStagingError {
    QString description;
    bool pendingListConsumed = false;
};

// The project's folder for staged copies: ".corvane/telegram-attachments" under the project's root.
QString attachmentStagingFolder(const QString& projectRoot);

// Copies each pending file into the project's staging folder under a fresh name, in order, and tells the
// agent where to find it (relative to the project's root when it lies inside). After a failed copy the
// copies already made are removed again. Folders of ours are private, and a linked one is refused: a
// repository could otherwise point them anywhere.
std::expected<QList<PreparedTelegramAttachment>, AttachmentStagingError>
stageAttachments(const QList<PendingTelegramAttachment>& pending, const RemoteProject& project);

// The run's epilogue: every staged copy is deleted, in order; one that cannot be is left behind.
void removeStagedAttachments(const QList<PreparedTelegramAttachment>& attachments);

} // namespace corvane
