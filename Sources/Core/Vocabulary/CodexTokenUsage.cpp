#include "Vocabulary/CodexTokenUsage.h"

#include <QJsonValue>
#include <cmath>

namespace corvane {

namespace {

// A count must be a whole JSON number; anything else fails the decode rather than becoming a guess.
bool readCount(const QJsonObject& object, const char* key, std::optional<qint64>& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9.0e15)
        return false;
    out = qint64(number);
    return true;
}

} // namespace

std::optional<CodexTokenUsage> CodexTokenUsage::fromJson(const QJsonObject& object) {
    CodexTokenUsage usage;
    if (!readCount(object, "inputTokens", usage.inputTokens) ||
        !readCount(object, "cachedInputTokens", usage.cachedInputTokens) ||
        !readCount(object, "outputTokens", usage.outputTokens))
        return std::nullopt;
    return usage;
}

QJsonObject CodexTokenUsage::toJson() const {
    QJsonObject object;
    if (inputTokens)
        object.insert(QStringLiteral("inputTokens"), double(*inputTokens));
    if (cachedInputTokens)
        object.insert(QStringLiteral("cachedInputTokens"), double(*cachedInputTokens));
    if (outputTokens)
        object.insert(QStringLiteral("outputTokens"), double(*outputTokens));
    return object;
}

} // namespace corvane
