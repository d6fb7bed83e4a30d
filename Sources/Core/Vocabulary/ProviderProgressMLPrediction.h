#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// One family prediction of the local progress classifier.
struct ProviderProgressMLPrediction {
    QString family{}; // a training family raw value
    double confidence = 0.0;
    std::optional<QString> modelName{};
    std::optional<QString> unavailableReason{};

    bool operator==(const ProviderProgressMLPrediction&) const = default;

    static std::optional<ProviderProgressMLPrediction> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
