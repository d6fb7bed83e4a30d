#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/ProviderProgressUpdate.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

// One piece of Claude's output in the neutral form the local progress classifier reads.
struct ClaudeProgressObservation {
    AgentProvider provider = AgentProvider::claude;
    QString sessionID;
    qint64 sequence = 0;
    QDateTime timestamp;
    ProviderProgressInputSource inputSource = ProviderProgressInputSource::aiPrompt;
    ProviderProgressObservationSource observationSource = ProviderProgressObservationSource::providerAdapter;
    QString text;
    std::optional<BridgeFileChangeSummary> fileChange; // the structured payload of a file change
    std::optional<QString> sourceEvent;
    QMap<QString, QString> metadata;

    bool operator==(const ClaudeProgressObservation&) const = default;
};

// What the classifier says an observation's text is: a category raw value ("message", "workInfo", ...),
// or why it could not say.
struct ClaudeOutputPrediction {
    QString category;
    std::optional<QString> unavailableReason;
};

// Asks the local classifier about one text; nothing when no classifier is at hand.
using ClaudeProgressClassifier = std::function<std::optional<ClaudeOutputPrediction>(const QString& text)>;

// Turns Claude's stream-json lines into observations and observations into progress, asking the
// classifier only where an observation does not say what it is. One per Claude process.
class ClaudeProgressAdapter {
public:
    ClaudeProgressAdapter(QString sessionID, ClaudeProgressClassifier classifier = {});

    QList<ClaudeProgressObservation> observations(const QString& line,
                                                  const QHash<QString, QString>& toolNamesByUseID,
                                                  const QDateTime& timestamp);
    // The same for a line already parsed.
    QList<ClaudeProgressObservation> observations(const QJsonObject& event,
                                                  const QHash<QString, QString>& toolNamesByUseID,
                                                  const QDateTime& timestamp);
    QList<ProviderProgressUpdate> progressUpdates(const QList<ClaudeProgressObservation>& observations) const;
    static std::optional<ProviderProgressUpdate> progressUpdate(const ClaudeProgressObservation& observation,
                                                                const ClaudeOutputPrediction& prediction);

    const QString& sessionID() const { return m_sessionID; }
    qint64 sequence() const { return m_sequence; }

private:
    void observe(QList<ClaudeProgressObservation>& into, const QString& text, const QString& sourceEvent,
                 const QMap<QString, QString>& metadata, const QDateTime& timestamp,
                 std::optional<BridgeFileChangeSummary> fileChange = std::nullopt);

    QString m_sessionID;
    qint64 m_sequence = 0;
    ClaudeProgressClassifier m_classifier;
};

} // namespace corvane
