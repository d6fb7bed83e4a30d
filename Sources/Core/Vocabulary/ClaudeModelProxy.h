#pragma once

#include <QString>
#include <optional>

namespace corvane {

// Where a Claude run sends its requests instead of Anthropic: a local Anthropic-compatible router.
struct ClaudeModelProxy {
    QString baseURL{};
    std::optional<QString> authToken{};
    // When set and a model is given, the agent's model aliases all map to that model.
    bool overridesModelAliases = false;

    bool operator==(const ClaudeModelProxy&) const = default;
};

} // namespace corvane
