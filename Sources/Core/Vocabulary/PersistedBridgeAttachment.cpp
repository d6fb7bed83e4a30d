#include "Vocabulary/PersistedBridgeAttachment.h"

#include "Platform/JsonDecoding.h"

namespace corvane {

std::optional<PersistedBridgeAttachment> PersistedBridgeAttachment::fromJson(const QJsonObject& object) {
    PersistedBridgeAttachment attachment;
    if (!json::readText(object, QLatin1String("filePath"), attachment.filePath) ||
        !json::readText(object, QLatin1String("fileName"), attachment.fileName))
        return std::nullopt;
    return attachment;
}

QJsonObject PersistedBridgeAttachment::toJson() const {
    return QJsonObject{{QStringLiteral("filePath"), filePath}, {QStringLiteral("fileName"), fileName}};
}

} // namespace corvane
