/*
 * Converts an endpoint entry between its struct and the JSON object kept in the settings.
 * LocalLLMModelStore calls fromJson for each stored object and toJson for each entry it writes, so
 * the two must agree on member names and on how a missing key looks. Decoding is all or nothing:
 * the result is a complete entry or nullopt.
 */
#include "Endpoints/LocalLLMModelCatalogEntry.h"

#include "Platform/JsonDecoding.h"

#include <QJsonArray>

namespace corvane {

std::optional<LocalLLMModelCatalogEntry> LocalLLMModelCatalogEntry::fromJson(const QJsonObject& object) {
    const auto text = [&](const char* key) { return json::decodeString(object.value(QLatin1String(key))); };
    const auto id = text("id");
    const auto name = text("displayName");
    const auto model = text("modelID");
    const auto summary = text("summary");
    const auto endpoint = text("endpointURL");
    const QJsonValue languages = object.value(QLatin1String("supportedLanguages"));
    if (!id || !name || !model || !summary || !endpoint || !languages.isArray())
        return std::nullopt;
    LocalLLMModelCatalogEntry entry{*id, *name, *model, *summary, *endpoint, std::nullopt, {}};
    // An absent key leaves apiKey unset, while a present one of another type, such as a number,
    // rejects the entry.
    if (const QJsonValue key = object.value(QLatin1String("apiKey")); !json::isAbsent(key)) {
        if (!key.isString())
            return std::nullopt;
        entry.apiKey = key.toString();
    }
    for (const QJsonValue& language : languages.toArray()) {
        if (!language.isString())
            return std::nullopt;
        entry.supportedLanguages.append(language.toString());
    }
    return entry;
}

QJsonObject LocalLLMModelCatalogEntry::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("modelID"), modelID},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("endpointURL"), endpointURL},
        {QStringLiteral("supportedLanguages"), QJsonArray::fromStringList(supportedLanguages)}};
    // Left out when unset, so that reading the object back gives nullopt and not an empty string.
    if (apiKey)
        object.insert(QStringLiteral("apiKey"), *apiKey);
    return object;
}

} // namespace corvane
