#pragma once

#include "Progress/ProviderOutputCategoryClassifier.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/ProviderProgressUpdate.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace corvane {

// The structured content of an observation that is more than text.
struct ProviderMLProgressStructuredPayload {
    struct FileChange {
        BridgeFileChangeSummary summary;
        bool operator==(const FileChange&) const = default;
    };
    std::variant<FileChange> value;

    bool operator==(const ProviderMLProgressStructuredPayload&) const = default;
};

// One observed piece of agent output, with where it came from and its place in the observing session.
struct ProviderMLProgressObservation {
    AgentProvider provider = AgentProvider::codex;
    QString sessionID{};
    qint64 sequence = 0; // 1 for a session's first observation, then without gaps
    QDateTime timestamp{};
    ProviderProgressInputSource inputSource = ProviderProgressInputSource::aiPrompt;
    ProviderProgressObservationSource observationSource = ProviderProgressObservationSource::providerAdapter;
    QString text{}; // trimmed
    std::optional<ProviderMLProgressStructuredPayload> structuredPayload{};
    std::optional<QString> sourceEvent{}; // for Codex, the notification method
    QMap<QString, QString> metadata{};

    bool operator==(const ProviderMLProgressObservation&) const = default;

    // The update the fixed rules make of the observation; nothing for output that shows nothing.
    std::optional<ProviderProgressUpdate> progressUpdate() const;
};

// An observation kept with what the output-category classifier predicted for its text and the update
// made from both.
struct ProviderMLProgressConversion {
    ProviderMLProgressObservation observation;
    ProviderOutputCategoryPrediction prediction;
    ProviderProgressUpdate update;

    bool operator==(const ProviderMLProgressConversion&) const = default;
};

} // namespace corvane
