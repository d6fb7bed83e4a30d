/*
 * Answers /chat_info with what the inbound Telegram message says about its chat and sender, set
 * against the configured chat and user filter. handle() first settles whether there is a Telegram
 * message to report on, then report() builds the text line by line from the message and the config
 * alone. Optional details are left out when absent, so the number of lines varies.
 */
#include "Commands/ChatInfoFeature.h"

#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/BridgeConfig.h"

#include <QStringList>

namespace corvane {

namespace {
QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}
} // namespace

bool ChatInfoFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::ChatInfo>(command.value);
}

QString ChatInfoFeature::report(const TelegramMessage& message, const BridgeConfig& config) {
    const QString chatID = QString::number(message.chat.id);
    QStringList lines{QStringLiteral("chat_id: ") + chatID,
                      QStringLiteral("chat_type: ") + message.chat.type};
    if (message.chat.title && !message.chat.title->isEmpty())
        lines.append(QStringLiteral("chat_title: ") + *message.chat.title);
    if (message.chat.username && !message.chat.username->isEmpty())
        lines.append(QStringLiteral("chat_username: @") + *message.chat.username);
    // Telegram messages can come without a sender, as channel posts do; all the from_ lines are
    // then missing.
    if (const auto& from = message.from) {
        lines.append(QStringLiteral("from_user_id: ") + QString::number(from->id));
        if (from->username && !from->username->isEmpty())
            lines.append(QStringLiteral("from_username: @") + *from->username);
        QStringList names;
        // Blank parts are skipped and the rest trimmed, so " Ann " with no last name gives "Ann"
        // without a trailing space.
        for (const auto& part : {from->firstName, from->lastName})
            if (part && !part->trimmed().isEmpty())
                names.append(part->trimmed());
        if (!names.isEmpty())
            lines.append(QStringLiteral("from_name: ") + names.join(QLatin1Char(' ')));
    }
    lines.append(QStringLiteral("configured_chat_id_set: ") + yesNo(config.hasChatID()));
    // Compared as text after trimming: a configured " 42 " matches chat 42, but "042" does not.
    // With no chat configured the line is omitted, since "no" would suggest a mismatch.
    if (config.hasChatID())
        lines.append(QStringLiteral("matches_configured_chat: ") + yesNo(config.chatID.trimmed() == chatID));
    // A stored allowed user that cannot be read still filters (it admits nobody), so it is reported as
    // set: this is the line that explains why every message is dropped.
    lines.append(QStringLiteral("allowed_user_filter_set: ") + yesNo(config.restrictsUsers()) +
                 (config.allowedUserIDInvalid ? QStringLiteral(" (invalid: nobody is allowed)") : QString()));
    // Needs both a filter and a sender; without either there is nothing to compare.
    if (config.restrictsUsers() && message.from)
        lines.append(QStringLiteral("matches_allowed_user: ") + yesNo(config.allowsUser(message.from->id)));
    // Anything but "private" counts as a group here, so supergroups and channels get this advice
    // too.
    if (message.chat.type != QLatin1String("private")) {
        lines.append(QString());
        lines.append(QStringLiteral("Group chat detected."));
        lines.append(
            QStringLiteral("If plain text does not trigger bot response, Telegram Bot Privacy Mode is "
                           "likely enabled."));
        lines.append(
            QStringLiteral("Fix: BotFather -> /setprivacy -> Disable (for this bot), or chat in bot DM."));
        lines.append(QStringLiteral("Workaround in group: mention @") + config.normalizedBotUsername() +
                     QStringLiteral(" with the prompt."));
    }
    lines.append(QString());
    lines.append(QStringLiteral("Copy chat_id value to Settings > Chat ID."));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<CommandResult> ChatInfoFeature::handle(TelegramBridgeCommand command,
                                                   const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    BridgeCommandOutput output;
    // Other surfaces get an explanation, because they have no Telegram chat whose id could be
    // shown.
    if (context.surface != BridgeCommandSurface::telegram) {
        output.message.text = QStringLiteral(
            "/chat_info is Telegram-only. Send it in the bot chat to inspect the real chat_id.");
        co_return output;
    }
    // On Telegram but without a message there is nothing to report, so the result is empty and the
    // next feature is asked.
    if (!context.inboundMessage)
        co_return std::optional<BridgeCommandOutput>();
    output.message.text = report(*context.inboundMessage, context.config);
    co_return output;
}

} // namespace corvane
