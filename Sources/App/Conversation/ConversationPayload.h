#pragma once

#include "Conversation/BridgeWebViewBridge.h"
#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvane {

// The page's side of the conversation: one snapshot as the JSON document `window.bridgeUpdate(` takes.
// Members keep their declared order, optional members without a value are left out (never null), and a
// slash is written as it is.
namespace ConversationPayload {

// The page's own initial state, sent when a snapshot cannot be written (a number JSON cannot hold).
extern const QString fallbackJSON;

QString makePayloadJSON(const BridgeWebViewBridge::Snapshot& snapshot);
// One row as the page sees it: its style, sender and badge, buttons, attachments and trace.
QByteArray makeWebEntry(const BridgeConversationEntry& entry, const QString& activeProfileTitle,
                        const QString& activeProviderTitle);

struct CommandSuggestion {
    QString token;
    QString title;
    QString subtitle;
};
QList<CommandSuggestion> commandSuggestions();

// An image attachment inline as a data URL: none for other files, for files over 8,000,000 bytes and for
// files that cannot be read. Kept per path while the file's size and modification time stay the same.
std::optional<QString> attachmentPreviewDataURL(const QUrl& fileURL, PendingAttachmentKind kind,
                                                const std::optional<QString>& mimeType);
inline constexpr qint64 previewByteLimit = 8'000'000;
// How many times a preview was read from disk: the cache's effect, for tests.
qint64 previewFileReads();

// The three calls the application evaluates in the page.
QString bridgeUpdateCall(const QString& payloadJSON);
QString bridgeSetViewScaleCall(double scale);
QString bridgeSetBackgroundCall(const std::optional<QString>& value);

} // namespace ConversationPayload

} // namespace corvane
