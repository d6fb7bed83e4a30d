/*
 * Rewrites a question already in a Telegram chat, replacing its text and buttons in one edit. The
 * button titles are stored and the reply is published before the edit is awaited, so both stand
 * even if the edit fails. An empty reply changes nothing and counts as success; a failed edit
 * comes back as its description.
 */
#include "Runtime/Delivery/QuestionEdits.h"

#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/BridgeMessagePublishing.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>

namespace corvane {

QCoro::Task<std::expected<void, QString>> editQuestionInPlace(ChatOutbox& outbox, InteractionHosts& hosts,
                                                              BridgeMessagePublishing& publishing,
                                                              BridgeLog& log, QString token, QString chatID,
                                                              qint64 messageID, BridgeSurfaceMessage reply) {
    const QString trimmed = reply.text.trimmed();
    if (trimmed.isEmpty())
        co_return std::expected<void, QString>();
    const QString telegramKey = InteractionHosts::telegramKey(chatID, messageID);
    const QString canonical = hosts.canonicalKey(telegramKey);
    hosts.rememberButtonTitles(telegramKey, reply);
    publishing.publishMessage(reply, BridgeSurfaceEvent::Origin::telegram, canonical);
    // The log is the one argument passed by reference that is used after the wait, and it may be
    // destroyed by then.
    QPointer<BridgeLog> alive(&log);
    auto editing = outbox.editMessageText(token, chatID, messageID, telegramMessageText(trimmed),
                                          telegramInlineKeyboard(reply.keyboard));
    auto edited = co_await std::move(editing);
    if (edited) {
        if (alive)
            log.append(BridgeLogEntry::Kind::outbound, QStringLiteral("[edited] ") + trimmed);
        co_return std::expected<void, QString>();
    }
    // Telegram refuses an edit that would leave the message as it is. The chat then already shows
    // the reply, so this is success, though nothing is logged.
    if (edited.error().description().toLower().contains(QLatin1String("message is not modified")))
        co_return std::expected<void, QString>();
    co_return std::unexpected(edited.error().description());
}

} // namespace corvane
