/*
 * Turns request structs into the JSON the Bot API expects and reads the envelope around its
 * answers. Each toJson() starts from the members that are always sent and inserts the optional
 * ones that are set. Sending a message also has a direct route to bytes, which has to match its
 * object form. Both envelope decoders go through one parse step and return nothing for a body they
 * cannot read, so callers must test the result before looking at `ok`.
 */
#include "Telegram/TelegramRequestBodies.h"

#include "Platform/JsonDecoding.h"
#include "Platform/JsonStringText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

using namespace json;

QStringList telegramAllowedUpdateKinds() {
    // Telegram delivers only the kinds listed, so handling a new kind starts with adding it here.
    return {QStringLiteral("message"), QStringLiteral("edited_message"), QStringLiteral("channel_post"),
            QStringLiteral("edited_channel_post"), QStringLiteral("callback_query")};
}

QJsonObject TelegramGetUpdatesRequest::toJson() const {
    QJsonObject o{{QStringLiteral("timeout"), timeout},
                  {QStringLiteral("allowed_updates"), QJsonArray::fromStringList(allowedUpdates)}};
    // Without an offset Telegram starts at the earliest unconfirmed update; an offset confirms the
    // updates below it.
    if (offset)
        o.insert(QStringLiteral("offset"), *offset);
    return o;
}

QJsonObject TelegramGetFileRequest::toJson() const {
    return QJsonObject{{QStringLiteral("file_id"), fileID}};
}

QJsonObject TelegramSendMessageRequest::toJson() const {
    QJsonObject o{{QStringLiteral("chat_id"), chatID},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("disable_web_page_preview"), disableWebPagePreview}};
    if (parseMode)
        o.insert(QStringLiteral("parse_mode"), *parseMode);
    if (replyToMessageID)
        o.insert(QStringLiteral("reply_to_message_id"), *replyToMessageID);
    if (replyMarkup)
        o.insert(QStringLiteral("reply_markup"), replyMarkup->toJson());
    return o;
}

// A member added to toJson() has to be added here too, at its sorted place, or the two forms drift
// apart.
QByteArray TelegramSendMessageRequest::body() const {
    // The members in the order QJsonDocument sorts them into, so that the bytes are those of `toJson`.
    const auto string = [](QByteArray& out, QStringView value) {
        // The helper has to supply the quotes around the value, since the literals below contain
        // none for it.
        appendJsonString(out, std::u16string_view(value.utf16(), std::size_t(value.size())));
    };
    QByteArray out;
    // One UTF-16 unit takes at most 3 bytes in UTF-8, so a text of 4096 units reserves 96 + 12288
    // = 12384 bytes. Escapes can need more, and the buffer then grows.
    out.reserve(96 + 3 * text.size());
    out.append("{\"chat_id\":");
    string(out, chatID);
    // Each member after chat_id brings its own leading comma, so an optional one can drop out
    // without leaving a stray comma.
    out.append(disableWebPagePreview ? ",\"disable_web_page_preview\":true"
                                     : ",\"disable_web_page_preview\":false");
    if (parseMode) {
        out.append(",\"parse_mode\":");
        string(out, *parseMode);
    }
    // Sorts before reply_to_message_id, because "m" comes before "t" after the shared "reply_".
    if (replyMarkup)
        out.append(",\"reply_markup\":")
            .append(QJsonDocument(replyMarkup->toJson()).toJson(QJsonDocument::Compact));
    if (replyToMessageID)
        out.append(",\"reply_to_message_id\":").append(QByteArray::number(*replyToMessageID));
    out.append(",\"text\":");
    string(out, text);
    out.append('}');
    return out;
}

QJsonObject TelegramEditMessageTextRequest::toJson() const {
    QJsonObject o{{QStringLiteral("chat_id"), chatID},
                  {QStringLiteral("message_id"), messageID},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("disable_web_page_preview"), disableWebPagePreview}};
    // Telegram removes the inline keyboard when an edit carries no reply_markup, so an edit meant
    // to keep the buttons must send them again.
    if (replyMarkup)
        o.insert(QStringLiteral("reply_markup"), replyMarkup->toJson());
    return o;
}

QJsonObject TelegramDeleteMessageRequest::toJson() const {
    return QJsonObject{{QStringLiteral("chat_id"), chatID}, {QStringLiteral("message_id"), messageID}};
}

QJsonObject TelegramDeleteMessagesRequest::toJson() const {
    QJsonArray ids;
    // Ids keep their list order and are not counted here; staying within maxMessages is up to the
    // caller.
    for (const qint64 id : messageIDs)
        ids.append(id);
    return QJsonObject{{QStringLiteral("chat_id"), chatID}, {QStringLiteral("message_ids"), ids}};
}

QJsonObject TelegramAnswerCallbackQueryRequest::toJson() const {
    QJsonObject o{{QStringLiteral("callback_query_id"), callbackQueryID},
                  {QStringLiteral("show_alert"), showAlert}};
    // Without a text the answer just ends the button's waiting state and shows the user no notice.
    if (text)
        o.insert(QStringLiteral("text"), *text);
    return o;
}

QJsonObject TelegramSendChatActionRequest::toJson() const {
    return QJsonObject{{QStringLiteral("chat_id"), chatID}, {QStringLiteral("action"), action}};
}

namespace {

std::optional<QJsonObject> parseObject(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body fails as a parse error, and valid JSON such as an array is turned down as
    // well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

std::optional<TelegramResponseEnvelope> TelegramResponseEnvelope::decode(const QByteArray& body) {
    const auto object = parseObject(body);
    if (!object)
        return std::nullopt;
    TelegramResponseEnvelope envelope;
    if (!readRequired(*object, QStringLiteral("ok"), decodeBool, envelope.ok) ||
        !readOptional(*object, QStringLiteral("description"), decodeString, envelope.description))
        return std::nullopt;
    const QJsonValue result = object->value(QStringLiteral("result"));
    // An answer without a result still decodes; the empty optional lets the caller tell that apart
    // from a value to read.
    if (!json::isAbsent(result))
        envelope.result = result;
    return envelope;
}

std::optional<TelegramErrorEnvelope> TelegramErrorEnvelope::decode(const QByteArray& body) {
    const auto object = parseObject(body);
    if (!object)
        return std::nullopt;
    TelegramErrorEnvelope envelope;
    if (!readRequired(*object, QStringLiteral("ok"), decodeBool, envelope.ok) ||
        !readOptional(*object, QStringLiteral("description"), decodeString, envelope.description))
        return std::nullopt;
    // A malformed "parameters" only costs the hint, never the description.
    const QJsonValue parameters = object->value(QStringLiteral("parameters"));
    // For {"parameters":{"retry_after":30}} the hint is 30; when "parameters" is missing or no
    // object it stays empty.
    if (parameters.isObject())
        envelope.retryAfterSeconds =
            decodeInteger(parameters.toObject().value(QStringLiteral("retry_after")));
    return envelope;
}

} // namespace corvane
