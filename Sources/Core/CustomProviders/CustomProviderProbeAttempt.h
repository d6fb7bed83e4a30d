#pragma once

#include "CustomProviders/CustomProviderModes.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// One command line a probe ran, and whether it answered as hoped.
struct CustomProviderProbeAttempt {
    CustomProviderPreset preset = CustomProviderPreset::printArg;
    QString commandLine;
    bool succeeded = false;
    QString summary;

    bool operator==(const CustomProviderProbeAttempt&) const = default;

    static std::optional<CustomProviderProbeAttempt> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
