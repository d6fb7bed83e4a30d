/*
 * Converts a complete probe result to JSON and back, leaving the attempts and the adapter spec to
 * converters of their own. The keys have to match in both directions.
 */
#include "CustomProviders/CustomProviderProbeResult.h"

#include "CustomProviders/CustomProviderJson.h"

namespace corvane {

std::optional<CustomProviderProbeResult> CustomProviderProbeResult::fromJson(const QJsonObject& object) {
    using namespace customProviderJson;
    CustomProviderProbeResult result;
    // Packs the list and element decoders into one function of a single value, the form in which
    // `readRequired` takes its decoder.
    const auto decodeAttempts = [](const QJsonValue& value) {
        return json::decodeList<CustomProviderProbeAttempt>(value, [](const QJsonValue& element) {
            return json::decodeObject<CustomProviderProbeAttempt>(element);
        });
    };
    // One failed read rejects the whole result, attempts included, so a caller does not see a
    // half-filled one.
    if (!json::readText(object, QLatin1String("status"), result.status) ||
        !json::readOptionalText(object, QLatin1String("command"), result.command) ||
        !json::readOptional(object, QLatin1String("detectedPreset"), decodePreset, result.detectedPreset) ||
        !json::readRequired(object, QLatin1String("argumentTemplate"), decodeStringList,
                            result.argumentTemplate) ||
        !json::readOptional(object, QLatin1String("adapterSpec"),
                            json::decodeObject<CustomProviderAdapterSpec>, result.adapterSpec) ||
        !json::readRequired(object, QLatin1String("attempts"), decodeAttempts, result.attempts) ||
        !json::readRequired(object, QLatin1String("probedAt"), decodeDate, result.probedAt))
        return std::nullopt;
    return result;
}

QJsonObject CustomProviderProbeResult::toJson() const {
    QJsonObject object{{QStringLiteral("status"), status},
                       {QStringLiteral("argumentTemplate"), QJsonArray::fromStringList(argumentTemplate)},
                       {QStringLiteral("attempts"), customProviderJson::encodeRecords(attempts)},
                       {QStringLiteral("probedAt"), customProviderJson::encodeDate(probedAt)}};
    json::insertOptional(object, QStringLiteral("command"), command);
    // A failed probe has neither a preset nor a spec. Their keys are then left out of the object
    // altogether, not written as null.
    if (detectedPreset)
        object.insert(QStringLiteral("detectedPreset"), toString(*detectedPreset));
    if (adapterSpec)
        object.insert(QStringLiteral("adapterSpec"), adapterSpec->toJson());
    return object;
}

} // namespace corvane
