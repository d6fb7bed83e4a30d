#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

class SettingsStore;

// A registered OpenAI-compatible endpoint and the model it serves.
struct LocalLLMModelCatalogEntry {
    QString id;
    QString displayName;
    QString modelID;
    QString summary;
    QString endpointURL;
    std::optional<QString> apiKey;
    QStringList supportedLanguages;

    bool operator==(const LocalLLMModelCatalogEntry&) const = default;
};

// A known local server whose endpoint a registration pre-fills.
struct LocalLLMPreset {
    QString id;
    QString displayName;
    QString endpointURL;
    QString modelHint;
    bool requiresAPIKey = false;
};

const QList<LocalLLMPreset>& localLLMPresets();

// The registered entries in stored order; empty when none are stored or they cannot be read.
QList<LocalLLMModelCatalogEntry> configuredLocalModels(const SettingsStore& settings);
// The recent model ids, trimmed, blanks dropped, in stored order.
QStringList recentLocalModelIDs(const SettingsStore& settings);

// The entries whose id `seen` does not hold yet, in order; their ids are added to `seen`.
QList<LocalLLMModelCatalogEntry>
uniqueLocalModelCatalogEntries(const QList<LocalLLMModelCatalogEntry>& entries, QSet<QString>& seen);

} // namespace corvane
