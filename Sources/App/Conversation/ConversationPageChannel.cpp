/*
 * Checks the JSON values the page sends and turns them into calls on the window's callbacks. Each
 * handler first makes sure that its callback is set, since calling an empty one would throw, and
 * those that read the body then test its shape. A message that lacks something required is dropped
 * without an answer to the page. The two member helpers treat a value of the wrong type as absent,
 * so the handlers need only tell required members from optional ones.
 */
#include "Conversation/ConversationPageChannel.h"

#include <QJsonObject>
#include <cmath>

namespace corvane {

namespace {

std::optional<QString> stringMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key yields an undefined value, which is no string either, so missing, null and
    // numeric members all end here. An empty string counts as present.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QUuid> uuidMember(const QJsonObject& object, const char* key) {
    const auto text = stringMember(object, key);
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    // QUuid::fromString reports malformed text as the null id, so a null id written out in full is
    // also taken as absent.
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

ConversationPageChannel::ConversationPageChannel(QObject* parent) : QObject(parent) {}

void ConversationPageChannel::bridgeSend(const QJsonValue& body) {
    if (!m_callbacks.onSend)
        return;
    // The page may send a bare string, which is text without reply context or script target, or an
    // object, in which only `text` is required.
    if (body.isString()) {
        m_callbacks.onSend(body.toString(), std::nullopt, std::nullopt);
        return;
    }
    if (!body.isObject())
        return;
    const QJsonObject object = body.toObject();
    const auto text = stringMember(object, "text");
    if (!text)
        return;
    m_callbacks.onSend(*text, stringMember(object, "replyContext"),
                       uuidMember(object, "scriptInputTargetID"));
}

void ConversationPageChannel::bridgeAction(const QJsonValue& body) {
    if (!m_callbacks.onTapAction || !body.isObject())
        return;
    const QJsonObject object = body.toObject();
    const auto entryID = uuidMember(object, "entryID");
    const auto actionID = stringMember(object, "actionID");
    if (!entryID || !actionID)
        return;
    // The title is optional and becomes empty when absent; the entry id and action id are what the
    // handler insists on.
    BridgeSurfaceButton button;
    button.title = stringMember(object, "title").value_or(QString());
    button.actionID = *actionID;
    m_callbacks.onTapAction(*entryID, button);
}

void ConversationPageChannel::bridgeAttach(const QJsonValue&) {
    if (m_callbacks.onAttach)
        m_callbacks.onAttach();
}

void ConversationPageChannel::bridgePasteAttachment(const QJsonValue& body) {
    if (!m_callbacks.onImportAttachments || !body.isObject())
        return;
    const QJsonObject object = body.toObject();
    const auto fileName = stringMember(object, "fileName");
    const auto mimeType = stringMember(object, "mimeType");
    const auto base64 = stringMember(object, "base64");
    if (!fileName || !mimeType || !base64)
        return;
    // Without the abort option, characters outside the base64 alphabet would be skipped and
    // altered bytes imported. With it a single bad character drops the attachment. toLatin1 does
    // not hide one, as it replaces characters it cannot represent with a question mark, which is
    // outside the alphabet too.
    const auto decoded =
        QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return;
    BridgeAttachmentImportItem::Data data;
    data.fileName = *fileName;
    data.data = *decoded;
    // The kind follows the declared type, not the bytes: image/png gives an image, application/pdf
    // a file.
    data.kind = mimeType->startsWith(QLatin1String("image/")) ? BridgeAttachmentImportKind::image
                                                              : BridgeAttachmentImportKind::file;
    data.mimeType = *mimeType;
    m_callbacks.onImportAttachments({BridgeAttachmentImportItem{std::move(data)}});
}

void ConversationPageChannel::bridgeRemovePendingAttachment(const QJsonValue& body) {
    if (m_callbacks.onRemovePendingAttachment && body.isString())
        m_callbacks.onRemovePendingAttachment(body.toString());
}

void ConversationPageChannel::bridgeSaveAttachmentAs(const QJsonValue& body) {
    if (!m_callbacks.onSaveAttachmentAs || !body.isObject())
        return;
    const QJsonObject object = body.toObject();
    const auto path = stringMember(object, "filePath");
    const auto name = stringMember(object, "fileName");
    if (path && name)
        m_callbacks.onSaveAttachmentAs(*path, *name);
}

void ConversationPageChannel::bridgeCopyToClipboard(const QJsonValue& body) {
    if (m_callbacks.onCopy && body.isString())
        m_callbacks.onCopy(body.toString());
}

void ConversationPageChannel::bridgeAnnounce(const QJsonValue& body) {
    // The page shortens each row it tells; a longer text is no announcement of ours.
    constexpr qsizetype kLongestAnnouncement = 4000;
    // The limit counts UTF-16 units of the untrimmed text: 4000 pass, 4001 do not. Trimming serves
    // only to drop blank texts; the callback gets the text as sent.
    if (m_callbacks.onAnnounce && body.isString() && !body.toString().trimmed().isEmpty() &&
        body.toString().size() <= kLongestAnnouncement)
        m_callbacks.onAnnounce(body.toString());
}

void ConversationPageChannel::bridgeScale(const QJsonValue& body) {
    // isDouble holds for whole JSON numbers as well. The value is passed on without limiting its
    // range here.
    if (m_callbacks.onScaleChange && body.isDouble() && std::isfinite(body.toDouble()))
        m_callbacks.onScaleChange(body.toDouble());
}

void ConversationPageChannel::bridgeOutputCategory(const QJsonValue& body) {
    if (!m_callbacks.onSetOutputCategory || !body.isObject())
        return;
    const QJsonObject object = body.toObject();
    const auto traceID = stringMember(object, "traceID");
    const auto raw = stringMember(object, "category");
    if (!traceID || !raw)
        return;
    // A category name that does not parse is dropped, so the callback receives only values of the
    // enumeration.
    if (const auto category = parseProviderOutputCategory(*raw))
        m_callbacks.onSetOutputCategory(*traceID, *category);
}

} // namespace corvane
