/*
 * Turns an answer into a sequence of Telegram sends, each awaited before the next so that the
 * pieces arrive in order. sendMessage picks between one keyboard message and split text, sendText
 * splits and skips blank pieces, and both end in sendOne, which announces, sends and logs. The
 * object may be destroyed while a request is under way, so members are used after a wait only once
 * a QPointer shows it still exists.
 */
#include "Runtime/OutboundDelivery.h"

#include "Platform/GraphemeText.h"
#include "Runtime/BridgeLog.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace corvane {

OutboundDelivery::OutboundDelivery(TelegramBotAPI& api, BridgeLog& log, QObject* parent)
    : QObject(parent), m_api(api), m_log(log) {}

QStringList OutboundDelivery::chunks(const QString& text, qsizetype limit) {
    // The size counts UTF-16 units, which are never fewer than the graphemes, so a text that
    // passes here surely fits. An empty text comes back as one empty piece.
    if (limit < 1 || text.size() <= limit)
        return {text};
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        // With limit 2, "abcde" is cut at 2 and 4, and the rest "e" is added after the loop;
        // "abcd" ends exactly on a cut and leaves no tail.
        if (++count == limit) {
            pieces.append(text.mid(start, finder.position() - start));
            start = finder.position();
            count = 0;
        }
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

QCoro::Task<OutboundDelivery::Result> OutboundDelivery::sendOne(QString token, QString chatID, QString text,
                                                                std::optional<qint64> replyTo,
                                                                const BridgeSurfaceMessage* withKeyboard) {
    QPointer<OutboundDelivery> self(this);
    std::optional<TelegramInlineKeyboardMarkup> markup;
    if (withKeyboard)
        markup = telegramInlineKeyboard(withKeyboard->keyboard);
    emit sending(chatID);
    auto sent = co_await m_api.sendMessage(token, chatID, text, replyTo, std::move(markup));
    if (!sent)
        co_return std::unexpected(sent.error());
    // The message has gone out even if this object has not survived the wait, so the result is
    // still success and only the log entry is left out.
    if (self)
        m_log.append(BridgeLogEntry::Kind::outbound, text);
    co_return Result();
}

QCoro::Task<OutboundDelivery::Result> OutboundDelivery::sendText(QString token, QString chatID, QString text,
                                                                 std::optional<qint64> replyToMessageID) {
    QPointer<OutboundDelivery> self(this);
    for (const QString& piece : chunks(text)) {
        // Telegram refuses a message without visible text, and that error would end the delivery
        // before the later pieces.
        if (piece.trimmed().isEmpty())
            continue;
        if (!self)
            co_return Result();
        auto sent = co_await sendOne(token, chatID, piece, replyToMessageID, nullptr);
        if (!sent)
            co_return sent;
    }
    co_return Result();
}

QCoro::Task<OutboundDelivery::Result> OutboundDelivery::sendMessage(QString token, QString chatID,
                                                                    BridgeSurfaceMessage message,
                                                                    std::optional<qint64> replyToMessageID) {
    QPointer<OutboundDelivery> self(this);
    // A keyboard without rows counts as none, so its text is split and not cut.
    if (message.keyboard && !message.keyboard->rows.isEmpty()) {
        // Buttons belong to one message: it is cut rather than split.
        auto sent = co_await sendOne(token, chatID, firstGraphemes(message.text, chunkLength),
                                     replyToMessageID, &message);
        if (!sent)
            co_return sent;
    } else {
        auto sent = co_await sendText(token, chatID, message.text, replyToMessageID);
        if (!sent)
            co_return sent;
    }
    for (const QString& text : message.followUpTexts) {
        if (!self)
            co_return Result();
        auto sent = co_await sendText(token, chatID, text, std::nullopt);
        if (!sent)
            co_return sent;
    }
    co_return Result();
}

} // namespace corvane
