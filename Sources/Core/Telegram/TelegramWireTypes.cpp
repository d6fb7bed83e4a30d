/*
 * Turns Bot API JSON into the bridge's records and writes inline keyboards back out. Each decoder
 * fills a local record through a chain of readRequired and readOptional calls joined by &&, and
 * returns it only when the whole chain holds. Nested objects go through objectDecoder, so a
 * failure deep inside travels up: a bad photo size rejects its message, and that message rejects
 * its update. The keyboard types stand apart, because reading one back tolerates wrong types
 * instead of failing.
 */
#include "Telegram/TelegramWireTypes.h"

#include "Platform/JsonDecoding.h"

#include <QJsonArray>

namespace corvane {

using namespace json;

namespace {

// Wraps decodeObject for one record type in a callable that takes a QJsonValue, the form in which
// the readers below receive their decoder.
template <typename T> auto objectDecoder() {
    return [](const QJsonValue& value) { return decodeObject<T>(value); };
}

// One size without a file_id fails the list, and with it the message that holds the photo.
auto photoListDecoder() {
    return [](const QJsonValue& value) {
        return decodeList<TelegramPhotoSize>(value, objectDecoder<TelegramPhotoSize>());
    };
}

// The members a message and the message it quotes have in common.
template <typename M> bool readMessageCore(const QJsonObject& o, M& m) {
    // Works for both message types because they use the same field names, so a member added here
    // must exist in both. The chain stops at the first failure and may leave m partly filled;
    // callers then drop it.
    return readRequired(o, QStringLiteral("message_id"), decodeInteger, m.messageID) &&
           readOptional(o, QStringLiteral("from"), objectDecoder<TelegramUser>(), m.from) &&
           readRequired(o, QStringLiteral("chat"), objectDecoder<TelegramChat>(), m.chat) &&
           readOptional(o, QStringLiteral("text"), decodeString, m.text) &&
           readOptional(o, QStringLiteral("caption"), decodeString, m.caption) &&
           readOptional(o, QStringLiteral("photo"), photoListDecoder(), m.photo) &&
           readOptional(o, QStringLiteral("document"), objectDecoder<TelegramDocument>(), m.document);
}

} // namespace

std::optional<TelegramUser> TelegramUser::fromJson(const QJsonObject& o) {
    TelegramUser u;
    // Only the id is required; a user without any name still decodes, with those fields empty.
    if (readRequired(o, QStringLiteral("id"), decodeInteger, u.id) &&
        readOptional(o, QStringLiteral("username"), decodeString, u.username) &&
        readOptional(o, QStringLiteral("first_name"), decodeString, u.firstName) &&
        readOptional(o, QStringLiteral("last_name"), decodeString, u.lastName))
        return u;
    return std::nullopt;
}

std::optional<TelegramChat> TelegramChat::fromJson(const QJsonObject& o) {
    TelegramChat c;
    // The type is kept as text and not matched against a list, so a chat kind unknown here still
    // decodes.
    if (readRequired(o, QStringLiteral("id"), decodeInteger, c.id) &&
        readRequired(o, QStringLiteral("type"), decodeString, c.type) &&
        readOptional(o, QStringLiteral("title"), decodeString, c.title) &&
        readOptional(o, QStringLiteral("username"), decodeString, c.username) &&
        readOptional(o, QStringLiteral("first_name"), decodeString, c.firstName) &&
        readOptional(o, QStringLiteral("last_name"), decodeString, c.lastName))
        return c;
    return std::nullopt;
}

std::optional<TelegramPhotoSize> TelegramPhotoSize::fromJson(const QJsonObject& o) {
    TelegramPhotoSize p;
    // An object holding only file_id decodes with four empty optionals, whereas a width sent as a
    // string rejects the size.
    if (readRequired(o, QStringLiteral("file_id"), decodeString, p.fileID) &&
        readOptional(o, QStringLiteral("file_unique_id"), decodeString, p.fileUniqueID) &&
        readOptional(o, QStringLiteral("width"), decodeInteger, p.width) &&
        readOptional(o, QStringLiteral("height"), decodeInteger, p.height) &&
        readOptional(o, QStringLiteral("file_size"), decodeInteger, p.fileSize))
        return p;
    return std::nullopt;
}

std::optional<TelegramDocument> TelegramDocument::fromJson(const QJsonObject& o) {
    TelegramDocument d;
    if (readRequired(o, QStringLiteral("file_id"), decodeString, d.fileID) &&
        readOptional(o, QStringLiteral("file_unique_id"), decodeString, d.fileUniqueID) &&
        readOptional(o, QStringLiteral("file_name"), decodeString, d.fileName) &&
        readOptional(o, QStringLiteral("mime_type"), decodeString, d.mimeType) &&
        readOptional(o, QStringLiteral("file_size"), decodeInteger, d.fileSize))
        return d;
    return std::nullopt;
}

std::optional<TelegramRemoteFile> TelegramRemoteFile::fromJson(const QJsonObject& o) {
    TelegramRemoteFile f;
    // A file without file_path still decodes, so a caller has to check filePath before it builds a
    // download from it.
    if (readRequired(o, QStringLiteral("file_id"), decodeString, f.fileID) &&
        readOptional(o, QStringLiteral("file_unique_id"), decodeString, f.fileUniqueID) &&
        readOptional(o, QStringLiteral("file_size"), decodeInteger, f.fileSize) &&
        readOptional(o, QStringLiteral("file_path"), decodeString, f.filePath))
        return f;
    return std::nullopt;
}

std::optional<TelegramQuotedMessage> TelegramQuotedMessage::fromJson(const QJsonObject& o) {
    TelegramQuotedMessage m;
    // A reply_to_message inside the quoted object is not read, which is what ends the nesting
    // here.
    if (readMessageCore(o, m))
        return m;
    return std::nullopt;
}

std::optional<TelegramMessage> TelegramMessage::fromJson(const QJsonObject& o) {
    TelegramMessage m;
    // The quoted message is decoded as strictly as the message itself: a malformed one rejects
    // both.
    if (readMessageCore(o, m) && readOptional(o, QStringLiteral("date"), decodeInteger, m.date) &&
        readOptional(o, QStringLiteral("reply_to_message"), objectDecoder<TelegramQuotedMessage>(),
                     m.replyToMessage))
        return m;
    return std::nullopt;
}

std::optional<TelegramCallbackQuery> TelegramCallbackQuery::fromJson(const QJsonObject& o) {
    TelegramCallbackQuery q;
    // This id is text, unlike the numeric ids of users, chats and messages.
    if (readRequired(o, QStringLiteral("id"), decodeString, q.id) &&
        readRequired(o, QStringLiteral("from"), objectDecoder<TelegramUser>(), q.from) &&
        readOptional(o, QStringLiteral("message"), objectDecoder<TelegramMessage>(), q.message) &&
        readOptional(o, QStringLiteral("data"), decodeString, q.data))
        return q;
    return std::nullopt;
}

std::optional<TelegramUpdate> TelegramUpdate::fromJson(const QJsonObject& o) {
    TelegramUpdate u;
    const auto message = objectDecoder<TelegramMessage>();
    // With update_id 7 and only a member not named here, the result has updateID 7 and five empty
    // optionals. With update_id 7 and an empty message object the result is nullopt, since
    // message_id is missing, and the id is lost with it.
    if (readRequired(o, QStringLiteral("update_id"), decodeInteger, u.updateID) &&
        readOptional(o, QStringLiteral("message"), message, u.message) &&
        readOptional(o, QStringLiteral("edited_message"), message, u.editedMessage) &&
        readOptional(o, QStringLiteral("channel_post"), message, u.channelPost) &&
        readOptional(o, QStringLiteral("edited_channel_post"), message, u.editedChannelPost) &&
        readOptional(o, QStringLiteral("callback_query"), objectDecoder<TelegramCallbackQuery>(),
                     u.callbackQuery))
        return u;
    return std::nullopt;
}

QJsonObject TelegramInlineKeyboardButton::toJson() const {
    return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("callback_data"), callbackData}};
}

QJsonObject TelegramInlineKeyboardMarkup::toJson() const {
    QJsonArray rows;
    // Rows keep their order and grouping: rows of two and one buttons become an outer array
    // holding arrays of two and one objects. An empty keyboard still writes its member, as an
    // empty array.
    for (const auto& row : inlineKeyboard) {
        QJsonArray buttons;
        for (const auto& button : row)
            buttons.append(button.toJson());
        rows.append(buttons);
    }
    return QJsonObject{{QStringLiteral("inline_keyboard"), rows}};
}

TelegramInlineKeyboardMarkup TelegramInlineKeyboardMarkup::fromJson(const QJsonObject& object) {
    TelegramInlineKeyboardMarkup markup;
    // Qt's conversions give an empty value on a missing member or a type mismatch, so nothing
    // fails here: a row that is not an array becomes an empty row, and a button that is not an
    // object becomes one with two empty strings.
    for (const QJsonValue& row : object.value(QStringLiteral("inline_keyboard")).toArray()) {
        QList<TelegramInlineKeyboardButton> buttons;
        for (const QJsonValue& button : row.toArray()) {
            const QJsonObject fields = button.toObject();
            buttons.append({fields.value(QStringLiteral("text")).toString(),
                            fields.value(QStringLiteral("callback_data")).toString()});
        }
        markup.inlineKeyboard.append(buttons);
    }
    return markup;
}

} // namespace corvane
