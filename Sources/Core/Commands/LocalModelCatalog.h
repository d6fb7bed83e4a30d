#pragma once

#include "Endpoints/LocalLLMModelStore.h"
#include "Endpoints/LocalLLMPreset.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

class SettingsStore;

// The command side's read-only view of the local model store, for panels that only show it.

inline const QList<LocalLLMPreset>& localLLMPresets() {
    return LocalLLMPreset::all();
}

// The registered entries, newest first; an unreadable entry is left out.
inline QList<LocalLLMModelCatalogEntry> configuredLocalModels(const SettingsStore& settings) {
    return LocalLLMModelStore::readConfiguredModels(settings);
}

// The recent model names, newest first, blanks dropped.
inline QStringList recentLocalModelIDs(const SettingsStore& settings) {
    return LocalLLMModelStore::readRecentModels(settings);
}

} // namespace corvane
