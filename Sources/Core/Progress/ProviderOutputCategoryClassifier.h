#pragma once

#include "Progress/ProgressOutputFeatures.h"
#include "Progress/ProviderProgressNormalizedTraceEntry.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// What the output-category classifier said about a text; an empty category with a reason when it could
// not say.
struct ProviderOutputCategoryPrediction {
    QString category{}; // an output category raw value, or empty
    double confidence = 0.0;
    QString modelName{};
    std::optional<QString> unavailableReason{};

    bool operator==(const ProviderOutputCategoryPrediction&) const = default;

    static std::optional<ProviderOutputCategoryPrediction> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// One labelled example of an output category with the features of its text.
struct ProviderOutputLabeledExample {
    QString category; // an output category raw value
    ProviderOutputFeatureVector features;
};

// The entries with a known output category, with their features; built once for many queries.
QList<ProviderOutputLabeledExample>
providerOutputLabeledExamples(const QList<ProviderProgressNormalizedTraceEntry>& entries);

// Predicts what kind of output a bare text is from its nearest labelled examples, compared by layout and
// words. Never fails; may run on any thread.
ProviderOutputCategoryPrediction
classifyProviderOutputCategory(const QString& text,
                               const QList<ProviderProgressNormalizedTraceEntry>& entries);
ProviderOutputCategoryPrediction
classifyProviderOutputCategory(const QString& text, const QList<ProviderOutputLabeledExample>& examples);

// The update moved to the case a confident category implies; a file change and an unconfident
// prediction leave it as it is. Never drops an update.
ProviderProgressUpdate
resolveProgressUpdateWithOutputCategory(const ProviderProgressUpdate& update,
                                        const std::optional<ProviderOutputCategoryPrediction>& prediction);

} // namespace corvane
