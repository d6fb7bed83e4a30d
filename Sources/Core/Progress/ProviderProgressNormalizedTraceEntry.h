#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// The file change a user expects a trace's text to extract to; only decoded, copied and written back.
struct ProviderFileChangeExtractionLabel {
    QString path{};
    QString displayPath{};
    qint64 additions = 0;
    qint64 deletions = 0;
    QString diff{};

    bool operator==(const ProviderFileChangeExtractionLabel&) const = default;

    // Every key is required.
    static std::optional<ProviderFileChangeExtractionLabel> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// One labelled progress step: a line of the trace file and of the seed dataset. Kinds, sources, families
// and categories stay texts so that a line written with a newer vocabulary still reads.
struct ProviderProgressNormalizedTraceEntry {
    QString traceID{};
    QString sessionID{};
    std::optional<QString> inputSource{};
    std::optional<QString> observationSource{};
    qint64 sequence = 0;
    QString timestamp{}; // ISO 8601, UTC, whole seconds
    QString originalKind{};
    std::optional<QString> resolvedKind{};
    std::optional<QString> mlFamily{};
    std::optional<double> mlConfidence{};
    std::optional<QString> mlModelName{};
    std::optional<QString> mlUnavailableReason{};
    std::optional<QString> trainingFamily{};
    std::optional<QString> outputCategory{};
    std::optional<QString> outputPredictionCategory{};
    std::optional<double> outputPredictionConfidence{};
    std::optional<QString> outputPredictionModelName{};
    std::optional<QString> outputPredictionUnavailableReason{};
    std::optional<ProviderFileChangeExtractionLabel> fileChangeExtractionLabel{};
    QString text{};

    bool operator==(const ProviderProgressNormalizedTraceEntry&) const = default;

    // A missing required member or any member of the wrong type fails the whole entry; null optionals
    // read as absent.
    static std::optional<ProviderProgressNormalizedTraceEntry> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// The entry as one compact JSON line with its line feed; nothing when it cannot be written as JSON (a
// confidence that is not finite).
std::optional<QByteArray> encodeTraceLine(const ProviderProgressNormalizedTraceEntry& entry);

} // namespace corvane
