/*
 * Settles an inbound message in two steps. Outside private chats a leading mention of the bot is
 * first taken off the text, so that the command parsed from it reads as it would in a private
 * chat. The decision then tests the configured chat, the message's chat and its sender in that
 * order, and the first test that fails fixes the outcome. A request for the chat info gets through
 * a failed test, but marked as good for that answer only.
 */
#include "Telegram/TelegramInboundAccessPolicy.h"

#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/TelegramBridgeCommand.h"

namespace corvane {

QString TelegramInboundAccessPolicy::normalizedText(const QString& text, const TelegramMessage& message,
                                                    const BridgeConfig& config) const {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (message.chat.type == QLatin1String("private"))
        return trimmed;
    QString name = config.botUsername.trimmed();
    if (name.startsWith(QLatin1Char('@')))
        name.remove(0, 1);
    // An empty name would leave a bare "@" as the mention, and any text starting with "@" would
    // lose that character.
    if (name.isEmpty())
        return trimmed;
    const QString mention = QLatin1Char('@') + name;
    // A plain prefix test, as Telegram clients insert the mention; no word boundary is required.
    if (!trimmed.startsWith(mention, Qt::CaseInsensitive))
        return trimmed;
    // With the name "my_bot", "@my_bot /status" gives "/status" and "@My_Bot" alone gives "/help".
    const QString rest = trimmed.mid(mention.size()).trimmed();
    return rest.isEmpty() ? QStringLiteral("/help") : rest;
}

TelegramInboundAccessDecision
TelegramInboundAccessPolicy::decide(const std::optional<TelegramBridgeCommand>& command,
                                    const QString& chatID, std::optional<qint64> senderID,
                                    const BridgeConfig& config) const {
    const bool asksForChatInfo =
        command && std::holds_alternative<TelegramBridgeCommand::ChatInfo>(command->value);
    const QString configuredChatID = config.chatID.trimmed();

    // This case is answered in the chat, not just logged, because the sender needs the hint to
    // finish the setup.
    if (configuredChatID.isEmpty()) {
        if (asksForChatInfo)
            return {TelegramInboundAccessDecision::Allowed{true}};
        return {TelegramInboundAccessDecision::Reply{QStringLiteral(
            "Chat ID is not configured. Run /chat_info and copy returned chat_id into app settings.")}};
    }
    if (chatID != configuredChatID) {
        if (asksForChatInfo)
            return {TelegramInboundAccessDecision::Allowed{true}};
        return {TelegramInboundAccessDecision::Ignored{
            QStringLiteral("Ignored message from chat %1. Expected chat_id %2.")
                .arg(chatID, configuredChatID)}};
    }
    if (!config.allowsUser(senderID)) {
        if (asksForChatInfo)
            return {TelegramInboundAccessDecision::Allowed{true}};
        // A message without a sender is logged as user 0.
        const QString sender = QString::number(senderID.value_or(0));
        // An allowed user id that is set but unreadable admits nobody; say so instead of naming an id.
        const QString allowed = config.allowedUserID ? QString::number(*config.allowedUserID)
                                                     : QStringLiteral("not a valid number");
        return {TelegramInboundAccessDecision::Ignored{
            QStringLiteral("Ignored message from user %1. Allowed user_id is %2.").arg(sender, allowed)}};
    }
    return {TelegramInboundAccessDecision::Allowed{false}};
}

} // namespace corvane
