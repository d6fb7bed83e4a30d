#pragma once

#include <QDateTime>
#include <optional>

namespace corvane {

// What an agent or its endpoint itself told of a failed run's usage limit, where it tells it apart from
// other failures (Codex's error kind, an HTTP 429): whether the failure is that limit, and when the limit
// ends when it named the moment.
struct ReportedUsageLimit {
    bool reached = false;
    std::optional<QDateTime> resetsAt{};

    bool operator==(const ReportedUsageLimit&) const = default;
};

} // namespace corvane
