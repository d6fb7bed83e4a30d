/*
 * Converts a settings command to and from a JSON object, with the same three member names in both
 * directions.
 */
#include "CustomProviders/AgentSettingsCommandSpec.h"

#include "Platform/JsonDecoding.h"

namespace corvane {

std::optional<AgentSettingsCommandSpec> AgentSettingsCommandSpec::fromJson(const QJsonObject& object) {
    AgentSettingsCommandSpec spec;
    // The first text that cannot be read ends the chain, and the partly filled spec is dropped
    // with it.
    if (!json::readText(object, QLatin1String("id"), spec.id) ||
        !json::readText(object, QLatin1String("title"), spec.title) ||
        !json::readText(object, QLatin1String("prompt"), spec.prompt))
        return std::nullopt;
    return spec;
}

QJsonObject AgentSettingsCommandSpec::toJson() const {
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("prompt"), prompt}};
}

} // namespace corvane
