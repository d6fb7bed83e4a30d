/*
 * Reads and writes token counts as a JSON object, keeping a count that was not reported distinct
 * from a count of zero in both directions.
 */
#include "Vocabulary/CodexTokenUsage.h"

#include "Platform/JsonDecoding.h"

namespace corvane {

std::optional<CodexTokenUsage> CodexTokenUsage::fromJson(const QJsonObject& object) {
    CodexTokenUsage usage;
    // A count must be a whole JSON number; anything else fails the decode rather than becoming a guess.
    if (!json::readOptional(object, QStringLiteral("inputTokens"), json::decodeInteger, usage.inputTokens) ||
        !json::readOptional(object, QStringLiteral("cachedInputTokens"), json::decodeInteger,
                            usage.cachedInputTokens) ||
        !json::readOptional(object, QStringLiteral("outputTokens"), json::decodeInteger, usage.outputTokens))
        return std::nullopt;
    return usage;
}

QJsonObject CodexTokenUsage::toJson() const {
    QJsonObject object;
    // Presence is tested, not value: a count of 0 is written, an absent one leaves no key. The
    // cast to double is exact up to 2^53.
    if (inputTokens)
        object.insert(QStringLiteral("inputTokens"), double(*inputTokens));
    if (cachedInputTokens)
        object.insert(QStringLiteral("cachedInputTokens"), double(*cachedInputTokens));
    if (outputTokens)
        object.insert(QStringLiteral("outputTokens"), double(*outputTokens));
    return object;
}

} // namespace corvane
