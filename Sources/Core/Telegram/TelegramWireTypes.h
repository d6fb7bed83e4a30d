#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// The Bot API objects the bridge reads. Decoding is strict: a required member that is missing, null or of
// the wrong type, or an optional member of the wrong type, fails the whole record (and every record that
// encloses it). Members the records do not name are ignored.

struct TelegramUser {
    qint64 id = 0;
    std::optional<QString> username;
    std::optional<QString> firstName;
    std::optional<QString> lastName;

    static std::optional<TelegramUser> fromJson(const QJsonObject& object);
    bool operator==(const TelegramUser&) const = default;
};

struct TelegramChat {
    qint64 id = 0;
    QString type; // the service's own word: "private", "group", "supergroup", "channel", ...
    std::optional<QString> title;
    std::optional<QString> username;
    std::optional<QString> firstName;
    std::optional<QString> lastName;

    static std::optional<TelegramChat> fromJson(const QJsonObject& object);
    bool operator==(const TelegramChat&) const = default;
};

struct TelegramPhotoSize {
    QString fileID;
    std::optional<QString> fileUniqueID;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> fileSize;

    static std::optional<TelegramPhotoSize> fromJson(const QJsonObject& object);
    bool operator==(const TelegramPhotoSize&) const = default;
};

struct TelegramDocument {
    QString fileID;
    std::optional<QString> fileUniqueID;
    std::optional<QString> fileName;
    std::optional<QString> mimeType;
    std::optional<qint64> fileSize;

    static std::optional<TelegramDocument> fromJson(const QJsonObject& object);
    bool operator==(const TelegramDocument&) const = default;
};

// The answer of getFile: where the file can be downloaded from, when the service says so.
struct TelegramRemoteFile {
    QString fileID;
    std::optional<QString> fileUniqueID;
    std::optional<qint64> fileSize;
    std::optional<QString> filePath;

    static std::optional<TelegramRemoteFile> fromJson(const QJsonObject& object);
    bool operator==(const TelegramRemoteFile&) const = default;
};

// The message a message replies to. It carries no reply of its own, so replies nest one level deep.
struct TelegramQuotedMessage {
    qint64 messageID = 0;
    std::optional<TelegramUser> from;
    TelegramChat chat;
    std::optional<QString> text;
    std::optional<QString> caption;
    std::optional<QList<TelegramPhotoSize>> photo;
    std::optional<TelegramDocument> document;

    static std::optional<TelegramQuotedMessage> fromJson(const QJsonObject& object);
    bool operator==(const TelegramQuotedMessage&) const = default;
};

struct TelegramMessage {
    qint64 messageID = 0;
    // When it was sent, in seconds since 1970.
    std::optional<qint64> date;
    std::optional<TelegramUser> from;
    TelegramChat chat;
    std::optional<QString> text;
    std::optional<QString> caption;
    std::optional<QList<TelegramPhotoSize>> photo;
    std::optional<TelegramDocument> document;
    std::optional<TelegramQuotedMessage> replyToMessage;

    static std::optional<TelegramMessage> fromJson(const QJsonObject& object);
    bool operator==(const TelegramMessage&) const = default;
};

struct TelegramCallbackQuery {
    QString id;
    TelegramUser from;
    std::optional<TelegramMessage> message;
    std::optional<QString> data;

    static std::optional<TelegramCallbackQuery> fromJson(const QJsonObject& object);
    bool operator==(const TelegramCallbackQuery&) const = default;
};

// An update of a kind the bridge does not ask for decodes with only its id.
struct TelegramUpdate {
    qint64 updateID = 0;
    std::optional<TelegramMessage> message;
    std::optional<TelegramMessage> editedMessage;
    std::optional<TelegramMessage> channelPost;
    std::optional<TelegramMessage> editedChannelPost;
    std::optional<TelegramCallbackQuery> callbackQuery;

    static std::optional<TelegramUpdate> fromJson(const QJsonObject& object);
    bool operator==(const TelegramUpdate&) const = default;
};

// Outgoing only.
struct TelegramInlineKeyboardButton {
    QString text;
    QString callbackData;

    QJsonObject toJson() const;
    bool operator==(const TelegramInlineKeyboardButton&) const = default;
};

struct TelegramInlineKeyboardMarkup {
    QList<QList<TelegramInlineKeyboardButton>> inlineKeyboard;

    QJsonObject toJson() const;
    // The keyboard `toJson` wrote; members of the wrong type are left out.
    static TelegramInlineKeyboardMarkup fromJson(const QJsonObject& object);
    bool operator==(const TelegramInlineKeyboardMarkup&) const = default;
};

} // namespace corvane
