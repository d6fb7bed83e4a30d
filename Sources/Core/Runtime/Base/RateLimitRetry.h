#pragma once

#include "Telegram/TelegramBotAPIError.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace corvane {

// The longest a rate-limited message waits for its second try: past that the chat has moved on.
inline constexpr qint64 maximumRetryAfterSeconds = 60;

// How long to wait before the one more try that a 429 answer earns (Telegram names the time), or nothing
// when the failure is of another kind. A message is then late rather than lost.
inline std::optional<std::chrono::seconds> rateLimitWait(const TelegramBotAPIError& error) {
    const auto retryAfter = error.retryAfterSeconds();
    if (!retryAfter)
        return std::nullopt;
    return std::chrono::seconds(std::clamp<qint64>(*retryAfter, 0, maximumRetryAfterSeconds));
}

inline std::optional<std::chrono::seconds> rateLimitWait(const TelegramSendDocumentError& error) {
    const auto* apiError = std::get_if<TelegramBotAPIError>(&error.reason);
    return apiError ? rateLimitWait(*apiError) : std::nullopt;
}

} // namespace corvane
