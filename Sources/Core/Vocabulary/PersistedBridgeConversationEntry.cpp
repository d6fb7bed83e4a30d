#include "Vocabulary/PersistedBridgeConversationEntry.h"

#include "Platform/JsonDecoding.h"
#include "Platform/ReferenceDate.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;

Kind kindFromLegacyRole(const std::optional<QString>& role) {
    if (role == QStringLiteral("command"))
        return Kind::command;
    if (role == QStringLiteral("status"))
        return Kind::statusUpdate;
    if (role == QStringLiteral("system"))
        return Kind::workInfo;
    return Kind::generic;
}

// Only the 36-character form; QUuid would also take braces.
std::optional<QUuid> parseUuid(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

template <typename T> bool readObject(const QJsonObject& object, QLatin1String key, std::optional<T>& out) {
    const QJsonValue value = object.value(key);
    if (json::isAbsent(value))
        return true;
    if (!value.isObject())
        return false;
    out = T::fromJson(value.toObject());
    return out.has_value();
}

// Rows of buttons, each a title and a role; absent is none.
bool readButtons(const QJsonObject& object, QLatin1String key, BridgeSurfaceButtonRows& out) {
    const QJsonValue value = object.value(key);
    if (json::isAbsent(value))
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue& row : value.toArray()) {
        if (!row.isArray())
            return false;
        QList<BridgeSurfaceButton> buttons;
        for (const QJsonValue& item : row.toArray()) {
            const QJsonObject button = item.toObject();
            const auto role = parseBridgeSurfaceButtonRole(button.value(QLatin1String("role")).toString());
            if (!item.isObject() || !button.value(QLatin1String("title")).isString() || !role)
                return false;
            buttons.append({button.value(QLatin1String("title")).toString(), QString(), *role, std::nullopt});
        }
        out.append(buttons);
    }
    return true;
}

QJsonArray buttonsJson(const BridgeSurfaceButtonRows& rows) {
    QJsonArray json;
    for (const auto& row : rows) {
        QJsonArray buttons;
        for (const BridgeSurfaceButton& button : row)
            buttons.append(QJsonObject{{QStringLiteral("title"), button.title},
                                       {QStringLiteral("role"), toString(button.role)}});
        json.append(buttons);
    }
    return json;
}

template <typename E>
bool readEnum(const QJsonObject& object, QLatin1String key, std::optional<E> (*parse)(const QString&),
              std::optional<E>& out) {
    std::optional<QString> raw;
    if (!json::readOptionalText(object, key, raw))
        return false;
    if (!raw)
        return true;
    out = parse(*raw);
    return out.has_value();
}

QString localPath(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

PersistedBridgeConversationEntry
PersistedBridgeConversationEntry::fromEntry(const BridgeConversationEntry& entry) {
    PersistedBridgeConversationEntry stored;
    stored.id = entry.id;
    stored.origin = toString(entry.origin);
    stored.kind = toString(entry.kind);
    stored.createdAt = entry.createdAt;
    stored.text = entry.text;
    stored.replyContext = entry.replyContext;
    if (entry.surface)
        for (const BridgeSurfaceAttachment& attachment : entry.surface->attachments)
            stored.attachments.append({localPath(attachment.fileURL), attachment.fileName});
    if (entry.surface && entry.surface->keyboard)
        for (const auto& row : entry.surface->keyboard->rows) {
            QList<BridgeSurfaceButton> titles;
            for (const BridgeSurfaceButton& button : row)
                titles.append({button.title, QString(), button.role, std::nullopt});
            stored.buttons.append(titles);
        }
    stored.fileChange = entry.fileChange;
    stored.providerTrace = entry.providerTrace;
    stored.providerTraceID = entry.providerTraceID;
    stored.mlFamily = entry.mlFamily;
    stored.workProfileID = entry.workProfileID;
    stored.agentName = entry.agentName;
    stored.trainingFamily = entry.trainingFamily;
    stored.outputCategory = entry.outputCategory;
    return stored;
}

BridgeConversationEntry PersistedBridgeConversationEntry::transcriptEntry() const {
    BridgeConversationEntry entry;
    entry.id = id;
    entry.origin =
        parseBridgeSurfaceEventOrigin(origin.value_or(QString())).value_or(BridgeSurfaceEvent::Origin::app);
    const auto storedKind = kind ? parseBridgeSurfaceEventKind(*kind) : std::nullopt;
    entry.kind = storedKind ? *storedKind : kindFromLegacyRole(legacyRole);
    entry.createdAt = createdAt;
    entry.text = text;
    entry.replyContext = replyContext;

    // The trace's own id and family win over the loose copies kept beside it.
    entry.providerTraceID = providerTrace ? std::optional<QString>(providerTrace->traceID) : providerTraceID;
    entry.mlFamily = providerTrace && providerTrace->mlFamily ? providerTrace->mlFamily : mlFamily;

    if (!attachments.isEmpty() || fileChange || providerTrace || !buttons.isEmpty()) {
        BridgeSurfaceMessage message;
        message.text = text;
        message.replyContext = replyContext;
        for (const PersistedBridgeAttachment& attachment : attachments)
            if (QFileInfo::exists(attachment.filePath))
                message.attachments.append({QUrl::fromLocalFile(attachment.filePath), attachment.fileName});
        message.fileChange = fileChange;
        message.providerTrace = providerTrace;
        message.providerTraceID = entry.providerTraceID;
        message.mlFamily = entry.mlFamily;
        message.workProfileID = workProfileID;
        if (!buttons.isEmpty())
            message.keyboard = BridgeSurfaceKeyboard{buttons};
        entry.surface = message;
    }
    entry.fileChange = fileChange;
    entry.providerTrace = providerTrace;
    entry.workProfileID = workProfileID;
    entry.agentName = agentName;
    entry.trainingFamily = trainingFamily;
    entry.outputCategory = outputCategory;
    return entry;
}

std::optional<PersistedBridgeConversationEntry>
PersistedBridgeConversationEntry::fromJson(const QJsonObject& o) {
    using namespace json;
    PersistedBridgeConversationEntry stored;
    const auto id = parseUuid(o.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    stored.id = *id;
    double createdAt = 0;
    if (!readDouble(o, QLatin1String("createdAt"), createdAt))
        return std::nullopt;
    const auto createdDate = dateFromSecondsSinceReferenceDate(createdAt);
    if (!createdDate)
        return std::nullopt;
    stored.createdAt = *createdDate;
    const QJsonValue attachments = o.value(QLatin1String("attachments"));
    if (!attachments.isArray())
        return std::nullopt;
    for (const QJsonValue& item : attachments.toArray()) {
        const auto attachment =
            item.isObject() ? PersistedBridgeAttachment::fromJson(item.toObject()) : std::nullopt;
        if (!attachment)
            return std::nullopt;
        stored.attachments.append(*attachment);
    }
    const bool ok =
        readOptionalText(o, QLatin1String("origin"), stored.origin) &&
        readOptionalText(o, QLatin1String("kind"), stored.kind) &&
        readText(o, QLatin1String("text"), stored.text) &&
        readOptionalText(o, QLatin1String("replyContext"), stored.replyContext) &&
        readObject(o, QLatin1String("fileChange"), stored.fileChange) &&
        readObject(o, QLatin1String("providerTrace"), stored.providerTrace) &&
        readOptionalText(o, QLatin1String("providerTraceID"), stored.providerTraceID) &&
        readOptionalText(o, QLatin1String("mlFamily"), stored.mlFamily) &&
        readOptionalText(o, QLatin1String("workProfileID"), stored.workProfileID) &&
        readOptionalText(o, QLatin1String("agentName"), stored.agentName) &&
        readEnum(o, QLatin1String("trainingFamily"), &parseProviderProgressTrainingFamily,
                 stored.trainingFamily) &&
        readEnum(o, QLatin1String("outputCategory"), &parseProviderOutputCategory, stored.outputCategory) &&
        readOptionalText(o, QLatin1String("legacyRole"), stored.legacyRole) &&
        readButtons(o, QLatin1String("buttons"), stored.buttons);
    if (!ok)
        return std::nullopt;
    return stored;
}

QJsonObject PersistedBridgeConversationEntry::toJson() const {
    using json::insertOptional;
    QJsonArray attachmentArray;
    for (const auto& attachment : attachments)
        attachmentArray.append(attachment.toJson());
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces));
    insertOptional(o, QStringLiteral("origin"), origin);
    insertOptional(o, QStringLiteral("kind"), kind);
    o.insert(QStringLiteral("createdAt"), secondsSinceReferenceDate(createdAt));
    o.insert(QStringLiteral("text"), text);
    insertOptional(o, QStringLiteral("replyContext"), replyContext);
    o.insert(QStringLiteral("attachments"), attachmentArray);
    if (fileChange)
        o.insert(QStringLiteral("fileChange"), fileChange->toJson());
    if (providerTrace)
        o.insert(QStringLiteral("providerTrace"), providerTrace->toJson());
    insertOptional(o, QStringLiteral("providerTraceID"), providerTraceID);
    insertOptional(o, QStringLiteral("mlFamily"), mlFamily);
    insertOptional(o, QStringLiteral("workProfileID"), workProfileID);
    insertOptional(o, QStringLiteral("agentName"), agentName);
    if (trainingFamily)
        o.insert(QStringLiteral("trainingFamily"), toString(*trainingFamily));
    if (outputCategory)
        o.insert(QStringLiteral("outputCategory"), toString(*outputCategory));
    insertOptional(o, QStringLiteral("legacyRole"), legacyRole);
    if (!buttons.isEmpty())
        o.insert(QStringLiteral("buttons"), buttonsJson(buttons));
    return o;
}

} // namespace corvane
