#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// A stored attachment: the file's absolute path and the name to show.
struct PersistedBridgeAttachment {
    QString filePath{};
    QString fileName{};

    bool operator==(const PersistedBridgeAttachment&) const = default;

    static std::optional<PersistedBridgeAttachment> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
