#pragma once

#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

struct TelegramMessage;

// The one text an agent receives for a chat request: which part is the user's request, which parts are
// only context, and the reply rules. Pure text functions.

QString buildPromptEnvelope(const QString& request, const std::optional<QString>& quotedMessage,
                            const QList<PreparedTelegramAttachment>& attachments,
                            const std::optional<QString>& workProfileBlock,
                            const std::optional<QString>& memoryBlock,
                            const std::optional<QString>& appUsageBlock);

// Trimmed; a long quote keeps its head and tail around a note of what was left out. None when blank.
std::optional<QString> truncateQuotedMessage(const std::optional<QString>& text);
QString promptAttachmentLine(const PreparedTelegramAttachment& attachment);
// What a quoted text gives a prompt, unless it is blank or the bridge's own prompt text.
std::optional<QString> quotedTextContext(const QString& quoted);
// What a Telegram message quotes, by the same rule; a quote without text is described.
std::optional<QString> quotedMessageContext(const TelegramMessage& message);
// A user who quotes an envelope or a reply echo never gets it embedded again.
bool isBridgeGeneratedText(const QString& text);
// How the agent hands a file to the user during this run; `cliCommand` is the command-line program.
QString appUsageDeliveryBlock(const QUuid& deliveryContext, const QString& cliCommand);

} // namespace corvane
