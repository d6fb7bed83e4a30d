#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// The classification record of one provider-progress message. Text fields hold raw values of the
// progress vocabularies and event kinds; they are kept as text so that a record written with a newer
// vocabulary still reads.
struct ProviderProgressSurfaceTrace {
    QString traceID{};
    std::optional<QString> inputSource{};
    std::optional<QString> observationSource{};
    QString originalKind{};
    std::optional<QString> resolvedKind{};
    std::optional<QString> mlFamily{};
    std::optional<double> mlConfidence{};
    std::optional<QString> mlModelName{};
    std::optional<QString> mlUnavailableReason{};
    std::optional<QString> outputPredictionCategory{};
    std::optional<double> outputPredictionConfidence{};
    std::optional<QString> outputPredictionModelName{};
    std::optional<QString> outputPredictionUnavailableReason{};

    bool operator==(const ProviderProgressSurfaceTrace&) const = default;

    static std::optional<ProviderProgressSurfaceTrace> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
