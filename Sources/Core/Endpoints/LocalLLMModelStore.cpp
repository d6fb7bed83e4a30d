/*
 * Reads and rewrites two JSON lists held as text settings, one of endpoint entries and one of
 * model names. Each change is a full cycle: the stored list is decoded, altered in memory and
 * written back whole as compact JSON. Lookups by id go through catalog(), which merges built-in
 * and configured entries. Removing an endpoint touches both lists, the endpoints first.
 */
#include "Endpoints/LocalLLMModelStore.h"

#include "Endpoints/EndpointsSettings.h"
#include "Platform/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace corvane {

namespace {

// Gives nullopt alike for a setting with no stored value, for text that is not JSON and for JSON
// whose top level is not an array; both readers turn that into an empty list.
std::optional<QJsonArray> storedArray(const SettingsStore& settings, const Setting<QString>& setting) {
    const auto text = setting.stored(settings);
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

QString compactText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

const QList<LocalLLMModelCatalogEntry>& LocalLLMModelStore::builtInCatalog() {
    static const QList<LocalLLMModelCatalogEntry> entries;
    return entries;
}

QList<LocalLLMModelCatalogEntry> LocalLLMModelStore::readConfiguredModels(const SettingsStore& settings) {
    const auto array = storedArray(settings, EndpointsSettings::localLLMConfiguredModels);
    if (!array)
        return {};
    QList<LocalLLMModelCatalogEntry> entries;
    for (qsizetype index = 0; index < array->size(); ++index) {
        const QJsonValue value = array->at(index);
        auto entry = value.isObject() ? LocalLLMModelCatalogEntry::fromJson(value.toObject()) : std::nullopt;
        if (!entry) {
            // The entry's members are not logged: one of them may be an API key.
            qCWarning(lcPersistence) << "Skipping unreadable local model entry" << index << "of"
                                     << EndpointsSettings::localLLMConfiguredModels.name();
            continue;
        }
        entries.append(std::move(*entry));
    }
    return entries;
}

QList<LocalLLMModelCatalogEntry> LocalLLMModelStore::catalog() const {
    QSet<QString> seen;
    // Both calls share `seen`, so a configured entry whose id a built-in one has already taken is
    // dropped. Swapping the calls would let the configured one win.
    QList<LocalLLMModelCatalogEntry> view = uniqueLocalModelCatalogEntries(builtInCatalog(), seen);
    view += uniqueLocalModelCatalogEntries(configuredModels(), seen);
    return view;
}

std::optional<LocalLLMModelCatalogEntry> LocalLLMModelStore::entry(const QString& id) const {
    // catalog() returns a fresh list, so the caller gets a copy; a change to it reaches the
    // settings only through saveConfiguredModel.
    for (auto& candidate : catalog())
        if (candidate.id == id)
            return candidate;
    return std::nullopt;
}

bool LocalLLMModelStore::storeConfiguredModels(const QList<LocalLLMModelCatalogEntry>& entries) {
    QJsonArray array;
    for (const auto& entry : entries)
        array.append(entry.toJson());
    // True when the write was accepted; removeConfiguredModel relies on this before it touches the
    // recent list.
    return bool(EndpointsSettings::localLLMConfiguredModels.write(m_settings, compactText(array)));
}

void LocalLLMModelStore::saveConfiguredModel(const LocalLLMModelCatalogEntry& entry) {
    QList<LocalLLMModelCatalogEntry> entries{entry};
    // An old entry must differ in both id and model name to stay, so one save can replace two
    // entries: one sharing the id, another the model. Saving "Qwen2.5:32B" drops "qwen2.5:32b"
    // even under another id.
    for (auto& existing : configuredModels())
        if (existing.id != entry.id && existing.modelID.compare(entry.modelID, Qt::CaseInsensitive) != 0)
            entries.append(std::move(existing));
    storeConfiguredModels(entries);
}

void LocalLLMModelStore::removeConfiguredModel(const LocalLLMModelCatalogEntry& entry) {
    QList<LocalLLMModelCatalogEntry> entries = configuredModels();
    entries.removeIf([&](const auto& existing) { return existing.id == entry.id; });
    // If the write is refused the endpoint is still registered, so its model keeps its place in
    // the recent list.
    if (storeConfiguredModels(entries))
        removeRecentModel(entry.modelID);
}

QStringList LocalLLMModelStore::readRecentModels(const SettingsStore& settings) {
    const auto array = storedArray(settings, EndpointsSettings::localLLMRecentModels);
    if (!array)
        return {};
    QStringList models;
    for (const QJsonValue& value : *array)
        if (value.isString() && !value.toString().trimmed().isEmpty())
            models.append(value.toString());
    return models;
}

void LocalLLMModelStore::recordRecentModel(const QString& model) {
    const QString trimmed = model.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList models = recentModels();
    // Dropping the old spelling before the prepend keeps the name single. With 12 stored names, a
    // new one makes 13 and the last is cut; a known one goes 12, 11, 12 and nothing is lost.
    models.removeIf([&](const QString& name) { return name.compare(trimmed, Qt::CaseInsensitive) == 0; });
    models.prepend(trimmed);
    saveRecentModels(models.mid(0, maxRecentModels));
}

void LocalLLMModelStore::removeRecentModel(const QString& model) {
    const QString trimmed = model.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList models = recentModels();
    models.removeIf([&](const QString& name) { return name.compare(trimmed, Qt::CaseInsensitive) == 0; });
    saveRecentModels(models);
}

void LocalLLMModelStore::saveRecentModels(const QStringList& models) {
    EndpointsSettings::localLLMRecentModels.write(m_settings,
                                                  compactText(QJsonArray::fromStringList(models)));
}

QList<LocalLLMModelCatalogEntry>
uniqueLocalModelCatalogEntries(const QList<LocalLLMModelCatalogEntry>& entries, QSet<QString>& seen) {
    QList<LocalLLMModelCatalogEntry> unique;
    for (const auto& entry : entries) {
        // An id repeated within `entries` is caught here too, since each kept id joins `seen` at
        // once.
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        unique.append(entry);
    }
    return unique;
}

} // namespace corvane
