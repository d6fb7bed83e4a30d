/*
 * Reads the local model lists out of the settings, where each is a JSON array kept as a string,
 * and holds the table of presets. Both readers get their array from storedArray() and return an
 * empty list when it cannot be had or an element has the wrong form. Nothing here writes to the
 * settings.
 */
#include "Commands/LocalModelCatalog.h"

#include "Commands/CommandsSettings.h"
#include "Platform/JsonDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// Nullopt stands for text that is not a JSON array. Text that does not parse ends up there too,
// since it leaves a null document for which isArray() is false; "[]" is valid and gives an empty
// array.
std::optional<QJsonArray> storedArray(const SettingsStore& settings, const Setting<QString>& setting) {
    const QJsonDocument document = QJsonDocument::fromJson(setting.read(settings).toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

std::optional<LocalLLMModelCatalogEntry> decodeEntry(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    LocalLLMModelCatalogEntry entry;
    const auto id = json::decodeString(object.value(QLatin1String("id")));
    const auto name = json::decodeString(object.value(QLatin1String("displayName")));
    const auto model = json::decodeString(object.value(QLatin1String("modelID")));
    const auto summary = json::decodeString(object.value(QLatin1String("summary")));
    const auto endpoint = json::decodeString(object.value(QLatin1String("endpointURL")));
    // These five fields are required and one missing rejects the entry, while the key and the
    // languages below are optional.
    if (!id || !name || !model || !summary || !endpoint)
        return std::nullopt;
    entry.id = *id;
    entry.displayName = *name;
    entry.modelID = *model;
    entry.summary = *summary;
    entry.endpointURL = *endpoint;
    if (const QJsonValue key = object.value(QLatin1String("apiKey")); key.isString())
        entry.apiKey = key.toString();
    // toArray() gives an empty array for an absent or differently typed value, so the loop is then
    // skipped.
    for (const QJsonValue& language : object.value(QLatin1String("supportedLanguages")).toArray())
        if (language.isString())
            entry.supportedLanguages.append(language.toString());
    return entry;
}

} // namespace

const QList<LocalLLMPreset>& localLLMPresets() {
    static const QList<LocalLLMPreset> presets{
        {QStringLiteral("ollama"), QStringLiteral("Ollama"), QStringLiteral("http://127.0.0.1:11434/v1"),
         QStringLiteral("qwen2.5:32b"), false},
        {QStringLiteral("lm-studio"), QStringLiteral("LM Studio"), QStringLiteral("http://127.0.0.1:1234/v1"),
         QStringLiteral("Qwen2.5-32B-Instruct"), false},
        {QStringLiteral("llama-server"), QStringLiteral("llama-server"),
         QStringLiteral("http://127.0.0.1:8080/v1"), QStringLiteral("(model name configured on the server)"),
         false},
        {QStringLiteral("litellm"), QStringLiteral("LiteLLM"), QStringLiteral("http://127.0.0.1:4000/v1"),
         QStringLiteral("gpt-4o-mini"), true},
    };
    return presets;
}

QList<LocalLLMModelCatalogEntry> configuredLocalModels(const SettingsStore& settings) {
    const auto array = storedArray(settings, CommandsSettings::localLLMConfiguredModels);
    if (!array)
        return {};
    QList<LocalLLMModelCatalogEntry> entries;
    for (const QJsonValue& value : *array) {
        auto entry = decodeEntry(value);
        // The list is decoded whole or not at all, as one value of the settings file.
        if (!entry)
            return {};
        entries.append(std::move(*entry));
    }
    return entries;
}

QStringList recentLocalModelIDs(const SettingsStore& settings) {
    const auto array = storedArray(settings, CommandsSettings::localLLMRecentModels);
    if (!array)
        return {};
    QStringList ids;
    for (const QJsonValue& value : *array) {
        // An element that is not a string empties the whole result, but a blank one is just
        // skipped: ["a", " ", "b"] gives a and b, ["a", 1] gives nothing.
        if (!value.isString())
            return {};
        if (const QString id = value.toString().trimmed(); !id.isEmpty())
            ids.append(id);
    }
    return ids;
}

// Keeps the first entry of each id, in order. The caller's set is extended as well as read, so
// passing it on removes duplicates across lists: after a list with ids a and b, a second one with
// b and c returns only c.
QList<LocalLLMModelCatalogEntry>
uniqueLocalModelCatalogEntries(const QList<LocalLLMModelCatalogEntry>& entries, QSet<QString>& seen) {
    QList<LocalLLMModelCatalogEntry> unique;
    for (const auto& entry : entries) {
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        unique.append(entry);
    }
    return unique;
}

} // namespace corvane
