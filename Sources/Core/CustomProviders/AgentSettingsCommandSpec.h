#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// A titled prompt that asks an agent to show or change settings only it manages.
struct AgentSettingsCommandSpec {
    QString id;
    QString title;
    QString prompt;

    bool operator==(const AgentSettingsCommandSpec&) const = default;

    static std::optional<AgentSettingsCommandSpec> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
