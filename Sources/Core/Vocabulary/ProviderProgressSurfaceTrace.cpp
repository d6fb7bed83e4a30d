/*
 * Converts a classification record to and from a flat JSON object. The reader fills a local record
 * key by key and hands it out only when every read succeeded, and the writer puts the same
 * thirteen keys back. A new field therefore needs a line in both methods, under the same key, or
 * it is lost on a round trip.
 */
#include "Vocabulary/ProviderProgressSurfaceTrace.h"

#include "Platform/JsonDecoding.h"

namespace corvane {

std::optional<ProviderProgressSurfaceTrace> ProviderProgressSurfaceTrace::fromJson(const QJsonObject& o) {
    using namespace json;
    ProviderProgressSurfaceTrace t;
    // One false from a reader ends the chain and rejects the record. Only traceID and originalKind
    // go through the non-optional reader. The texts are stored as read and are not checked against
    // the vocabularies here, so a kind or family this build does not know is no reason to fail.
    const bool ok =
        readText(o, QLatin1String("traceID"), t.traceID) &&
        readOptionalText(o, QLatin1String("inputSource"), t.inputSource) &&
        readOptionalText(o, QLatin1String("observationSource"), t.observationSource) &&
        readText(o, QLatin1String("originalKind"), t.originalKind) &&
        readOptionalText(o, QLatin1String("resolvedKind"), t.resolvedKind) &&
        readOptionalText(o, QLatin1String("mlFamily"), t.mlFamily) &&
        readOptionalDouble(o, QLatin1String("mlConfidence"), t.mlConfidence) &&
        readOptionalText(o, QLatin1String("mlModelName"), t.mlModelName) &&
        readOptionalText(o, QLatin1String("mlUnavailableReason"), t.mlUnavailableReason) &&
        readOptionalText(o, QLatin1String("outputPredictionCategory"), t.outputPredictionCategory) &&
        readOptionalDouble(o, QLatin1String("outputPredictionConfidence"), t.outputPredictionConfidence) &&
        readOptionalText(o, QLatin1String("outputPredictionModelName"), t.outputPredictionModelName) &&
        readOptionalText(o, QLatin1String("outputPredictionUnavailableReason"),
                         t.outputPredictionUnavailableReason);
    if (!ok)
        return std::nullopt;
    return t;
}

QJsonObject ProviderProgressSurfaceTrace::toJson() const {
    using json::insertOptional;
    // The two plain texts are inserted directly, so their keys are present even when the text is
    // empty. The optional fields go through insertOptional, which takes texts and the two
    // confidence numbers alike.
    QJsonObject o;
    o.insert(QStringLiteral("traceID"), traceID);
    insertOptional(o, QStringLiteral("inputSource"), inputSource);
    insertOptional(o, QStringLiteral("observationSource"), observationSource);
    o.insert(QStringLiteral("originalKind"), originalKind);
    insertOptional(o, QStringLiteral("resolvedKind"), resolvedKind);
    insertOptional(o, QStringLiteral("mlFamily"), mlFamily);
    insertOptional(o, QStringLiteral("mlConfidence"), mlConfidence);
    insertOptional(o, QStringLiteral("mlModelName"), mlModelName);
    insertOptional(o, QStringLiteral("mlUnavailableReason"), mlUnavailableReason);
    insertOptional(o, QStringLiteral("outputPredictionCategory"), outputPredictionCategory);
    insertOptional(o, QStringLiteral("outputPredictionConfidence"), outputPredictionConfidence);
    insertOptional(o, QStringLiteral("outputPredictionModelName"), outputPredictionModelName);
    insertOptional(o, QStringLiteral("outputPredictionUnavailableReason"), outputPredictionUnavailableReason);
    return o;
}

} // namespace corvane
