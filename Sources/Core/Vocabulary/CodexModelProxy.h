#pragma once

#include <QString>
#include <optional>

namespace corvane {

// A model provider that a Codex run defines and selects through configuration overrides, pointing the
// agent at a local OpenAI-compatible router.
struct CodexModelProxy {
    QString id{};
    QString displayName{};
    QString baseURL{};
    QString wireAPI{};
    std::optional<QString> apiKey{};

    bool operator==(const CodexModelProxy&) const = default;
};

} // namespace corvane
