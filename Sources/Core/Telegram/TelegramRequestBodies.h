#pragma once

#include "Telegram/TelegramWireTypes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The JSON bodies of the Bot API methods the client calls. A member that is "when set" is left out when
// absent, never written as null. Chat ids go out as JSON strings, message ids as numbers.

// The update kinds the long poll asks for, in this order.
QStringList telegramAllowedUpdateKinds();

struct TelegramGetUpdatesRequest {
    std::optional<qint64> offset;
    qint64 timeout = 0;
    QStringList allowedUpdates = telegramAllowedUpdateKinds();
    QJsonObject toJson() const;
};

struct TelegramGetFileRequest {
    QString fileID;
    QJsonObject toJson() const;
};

struct TelegramSendMessageRequest {
    QString chatID;
    QString text;
    std::optional<QString> parseMode; // never set: every message goes as plain text
    bool disableWebPagePreview = true;
    std::optional<qint64> replyToMessageID;
    std::optional<TelegramInlineKeyboardMarkup> replyMarkup;
    QJsonObject toJson() const;
    // `toJson` as compact JSON text, written without building the object: the body of every reply.
    QByteArray body() const;
};

struct TelegramEditMessageTextRequest {
    QString chatID;
    qint64 messageID = 0;
    QString text;
    bool disableWebPagePreview = true;
    std::optional<TelegramInlineKeyboardMarkup> replyMarkup;
    QJsonObject toJson() const;
};

struct TelegramDeleteMessageRequest {
    QString chatID;
    qint64 messageID = 0;
    QJsonObject toJson() const;
};

// Up to `maxMessages` messages of one chat in one call; those Telegram cannot find are skipped.
struct TelegramDeleteMessagesRequest {
    static constexpr int maxMessages = 100;
    QString chatID;
    QList<qint64> messageIDs;
    QJsonObject toJson() const;
};

struct TelegramAnswerCallbackQueryRequest {
    QString callbackQueryID;
    std::optional<QString> text;
    bool showAlert = false;
    QJsonObject toJson() const;
};

struct TelegramSendChatActionRequest {
    QString chatID;
    QString action;
    QJsonObject toJson() const;
};

// Every answer body the client reads. `result` is decoded by the caller, which knows its type.
struct TelegramResponseEnvelope {
    bool ok = false;
    std::optional<QJsonValue> result;
    std::optional<QString> description;

    // Nothing when the body is not a JSON object with a Boolean "ok" (and an optional text description).
    static std::optional<TelegramResponseEnvelope> decode(const QByteArray& body);
};

// Read only from error answers, for Telegram's description and, under load, how long to wait.
struct TelegramErrorEnvelope {
    bool ok = false;
    std::optional<QString> description;
    std::optional<qint64> retryAfterSeconds; // "parameters.retry_after"

    static std::optional<TelegramErrorEnvelope> decode(const QByteArray& body);
};

} // namespace corvane
