#pragma once

#include "Endpoints/LocalLLMModelCatalogEntry.h"

#include <QList>
#include <QSet>
#include <QStringList>

namespace corvane {

class SettingsStore;

// The registered local endpoints and the recently used local model names, kept in the settings file
// (mode 0600, so an entry's API key is readable by the user alone). Holds no state: every call reads and
// writes the settings. Nothing here reports an error: unreadable values read as empty and a refused
// write leaves the stored value as it was. Main thread only.
class LocalLLMModelStore {
public:
    static constexpr qsizetype maxRecentModels = 12;

    explicit LocalLLMModelStore(SettingsStore& settings) : m_settings(settings) {}

    // Entries shipped with the program; there are none, but they would win over configured ones.
    static const QList<LocalLLMModelCatalogEntry>& builtInCatalog();

    // Newest first. Entries are decoded one by one: one that cannot be read is skipped and logged, so a
    // single damaged entry does not hide the others.
    QList<LocalLLMModelCatalogEntry> configuredModels() const { return readConfiguredModels(m_settings); }
    static QList<LocalLLMModelCatalogEntry> readConfiguredModels(const SettingsStore& settings);
    // The built-in entries, then the configured ones, the first entry of each id kept.
    QList<LocalLLMModelCatalogEntry> catalog() const;
    // Exact, case-sensitive id match within the catalogue.
    std::optional<LocalLLMModelCatalogEntry> entry(const QString& id) const;

    // Puts `entry` first, replacing any entry with its id or with its model name in any letter case: a
    // model name is registered once, whatever its endpoint.
    void saveConfiguredModel(const LocalLLMModelCatalogEntry& entry);
    // Drops the entry with `entry`'s id and, once that is stored, its model from the recent list.
    void removeConfiguredModel(const LocalLLMModelCatalogEntry& entry);

    // As stored, newest first, without blank names.
    QStringList recentModels() const { return readRecentModels(m_settings); }
    static QStringList readRecentModels(const SettingsStore& settings);
    // Moves the trimmed name to the front (one spelling per name, ignoring case), keeping the newest 12.
    void recordRecentModel(const QString& model);
    void removeRecentModel(const QString& model);
    void saveRecentModels(const QStringList& models);

private:
    bool storeConfiguredModels(const QList<LocalLLMModelCatalogEntry>& entries);

    SettingsStore& m_settings;
};

// The entries whose id `seen` does not hold yet, in order; their ids are added to `seen`.
QList<LocalLLMModelCatalogEntry>
uniqueLocalModelCatalogEntries(const QList<LocalLLMModelCatalogEntry>& entries, QSet<QString>& seen);

} // namespace corvane
