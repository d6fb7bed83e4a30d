#pragma once

#include "CustomProviders/AgentSettingsCommandSpec.h"
#include "CustomProviders/CustomProviderModes.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <optional>

namespace corvane {

// How to drive a provider: what follows its registered command, how the prompt reaches it, how its output
// reads, and the settings actions it handles itself.
struct CustomProviderAdapterSpec {
    QStringList commandSuffix;
    CustomProviderPreset promptMode = CustomProviderPreset::printPositional;
    // May hold the placeholder "{{prompt}}" as a whole element.
    QStringList argumentTemplate;
    std::optional<CustomProviderOutputFormat> outputFormat;
    std::optional<CustomProviderProgressProtocol> progressProtocol;
    QList<AgentSettingsCommandSpec> settingsCommands;

    bool operator==(const CustomProviderAdapterSpec&) const = default;

    // A missing "settingsCommands" reads as none; every other non-optional member is required.
    static std::optional<CustomProviderAdapterSpec> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
