#pragma once

#include "CustomProviders/CustomProviderAdapterSpec.h"
#include "CustomProviders/CustomProviderProbeAttempt.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// What one probe of a provider command found, with every attempt in the order it ran.
struct CustomProviderProbeResult {
    QString status; // "ok" or "failed"
    std::optional<QString> command;
    std::optional<CustomProviderPreset> detectedPreset;
    QStringList argumentTemplate;
    std::optional<CustomProviderAdapterSpec> adapterSpec;
    QList<CustomProviderProbeAttempt> attempts;
    QDateTime probedAt;

    bool operator==(const CustomProviderProbeResult&) const = default;

    static std::optional<CustomProviderProbeResult> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
