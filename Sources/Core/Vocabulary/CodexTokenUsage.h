#pragma once

#include <QJsonObject>
#include <optional>

namespace corvane {

// The token counts one agent run reported; a count the agent did not report stays absent.
struct CodexTokenUsage {
    std::optional<qint64> inputTokens;
    std::optional<qint64> cachedInputTokens;
    std::optional<qint64> outputTokens;

    bool operator==(const CodexTokenUsage&) const = default;

    static std::optional<CodexTokenUsage> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
