/*
 * Converts one classifier prediction to and from a JSON object, with both directions using the
 * same four keys, so a key changed in one must change in the other.
 */
#include "Vocabulary/ProviderProgressMLPrediction.h"

#include "Platform/JsonDecoding.h"

namespace corvane {

std::optional<ProviderProgressMLPrediction> ProviderProgressMLPrediction::fromJson(const QJsonObject& o) {
    using namespace json;
    ProviderProgressMLPrediction p;
    // The chain stops at the first reader that returns false, and the partly filled p is then
    // dropped, so a caller gets either a whole prediction or none.
    if (!readText(o, QLatin1String("family"), p.family) ||
        !readDouble(o, QLatin1String("confidence"), p.confidence) ||
        !readOptionalText(o, QLatin1String("modelName"), p.modelName) ||
        !readOptionalText(o, QLatin1String("unavailableReason"), p.unavailableReason))
        return std::nullopt;
    return p;
}

QJsonObject ProviderProgressMLPrediction::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("family"), family);
    o.insert(QStringLiteral("confidence"), confidence);
    json::insertOptional(o, QStringLiteral("modelName"), modelName);
    json::insertOptional(o, QStringLiteral("unavailableReason"), unavailableReason);
    return o;
}

} // namespace corvane
