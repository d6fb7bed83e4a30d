#pragma once

#include "Telegram/TelegramBotAPIError.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace corvane {

class BridgeLog;
class TelegramBotAPI;

// Sends answers to a Telegram chat: plain texts in pieces of at most 3900 characters, a message with
// buttons as one message cut at 3900, follow-up texts after it. Every message goes without parse mode and
// with link previews off. The first failure ends the delivery and is returned.
class OutboundDelivery : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype chunkLength = 3900;
    using Result = std::expected<void, TelegramBotAPIError>;

    OutboundDelivery(TelegramBotAPI& api, BridgeLog& log, QObject* parent = nullptr);

    QCoro::Task<Result> sendMessage(QString token, QString chatID, BridgeSurfaceMessage message,
                                    std::optional<qint64> replyToMessageID = std::nullopt);
    QCoro::Task<Result> sendText(QString token, QString chatID, QString text,
                                 std::optional<qint64> replyToMessageID = std::nullopt);

    // Consecutive pieces of at most `limit` user-perceived characters, in order; the text alone when short.
    static QStringList chunks(const QString& text, qsizetype limit = chunkLength);

signals:
    // Just before each request leaves.
    void sending(const QString& chatID);

private:
    QCoro::Task<Result> sendOne(QString token, QString chatID, QString text, std::optional<qint64> replyTo,
                                const BridgeSurfaceMessage* withKeyboard);

    TelegramBotAPI& m_api;
    BridgeLog& m_log;
};

} // namespace corvane
