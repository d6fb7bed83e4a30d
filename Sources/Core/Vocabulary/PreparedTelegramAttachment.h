#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace corvane {

enum class PendingAttachmentKind { image, file };

inline QString toString(PendingAttachmentKind kind) {
    return kind == PendingAttachmentKind::image ? QStringLiteral("image") : QStringLiteral("file");
}

// An attachment of the chat staged for one run: copied where the agent can read it, deleted when the run
// ends.
struct PreparedTelegramAttachment {
    PendingAttachmentKind kind = PendingAttachmentKind::file;
    QString displayName{};
    QString promptPath{}; // the staged copy, as the agent should name it
    QUrl sourceURL{};     // the pending file the copy was made from
    std::optional<QString> mimeType{};
    qint64 byteCount = 0;
    QUrl stagedURL{}; // the copy inside the project

    bool operator==(const PreparedTelegramAttachment&) const = default;
};

} // namespace corvane
