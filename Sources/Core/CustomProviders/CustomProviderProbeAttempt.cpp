/*
 * Turns one probe attempt into a JSON object and back; both directions use the same four keys, so
 * a renamed key has to change in both methods.
 */
#include "CustomProviders/CustomProviderProbeAttempt.h"

#include "CustomProviders/CustomProviderJson.h"

namespace corvane {

std::optional<CustomProviderProbeAttempt> CustomProviderProbeAttempt::fromJson(const QJsonObject& object) {
    CustomProviderProbeAttempt attempt;
    // The chain stops at the first read that fails and the partly filled attempt is dropped.
    if (!json::readRequired(object, QLatin1String("preset"), customProviderJson::decodePreset,
                            attempt.preset) ||
        !json::readText(object, QLatin1String("commandLine"), attempt.commandLine) ||
        !json::readRequired(object, QLatin1String("succeeded"), json::decodeBool, attempt.succeeded) ||
        !json::readText(object, QLatin1String("summary"), attempt.summary))
        return std::nullopt;
    return attempt;
}

QJsonObject CustomProviderProbeAttempt::toJson() const {
    return {{QStringLiteral("preset"), toString(preset)},
            {QStringLiteral("commandLine"), commandLine},
            {QStringLiteral("succeeded"), succeeded},
            {QStringLiteral("summary"), summary}};
}

} // namespace corvane
