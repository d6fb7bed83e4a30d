#pragma once

#include "Progress/ProviderProgressNormalizedTraceEntry.h"
#include "Vocabulary/ProviderProgressMLPrediction.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace corvane {

// Predicts the training family of a progress step from its nearest labelled examples, compared by
// their cue features. Stateless; may run on any thread.
struct ProviderProgressLocalKNNClassifier {
    struct LabeledExample {
        QString family; // a training family raw value
        QSet<QString> features;
    };
    struct Neighbor {
        QString family;
        double similarity = 0;
    };

    // The entries with a known training family, with their features; built once for many queries.
    static QList<LabeledExample> labeledExamples(const QList<ProviderProgressNormalizedTraceEntry>& entries);

    static ProviderProgressMLPrediction classify(const ProviderProgressUpdate& update,
                                                 const QList<ProviderProgressNormalizedTraceEntry>& entries);
    static ProviderProgressMLPrediction classify(const ProviderProgressUpdate& update,
                                                 const QList<LabeledExample>& examples);
};

inline constexpr double progressPredictionThreshold = 0.65;

// The surface kind word the family features use for an update ("workInfo" for a file change).
QString progressSurfaceKindWord(const ProviderProgressUpdate& update);

// The update moved to the case a confident family implies; nothing when the step is to be dropped.
std::optional<ProviderProgressUpdate>
resolveProgressUpdateWithFamily(const ProviderProgressUpdate& update,
                                const std::optional<ProviderProgressMLPrediction>& prediction);

} // namespace corvane
