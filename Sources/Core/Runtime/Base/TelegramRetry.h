#pragma once

#include "Platform/OwnedSleep.h"
#include "Telegram/TelegramBotAPIError.h"

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <QCoroTask>
#endif

namespace corvane {

// How long a call to the Bot API that failed for a passing reason (no connection, a time-out, a 5xx, a 429)
// is tried again: after `firstWait`, then twice as long each time up to `longestWait` (or the wait a 429
// names, when that is longer), until `bound` has passed since the first try. The bound outlasts a short
// outage of the network or of Telegram; tests shorten the waits and may give the clock.
struct TelegramRetryPolicy {
    static constexpr std::chrono::milliseconds defaultFirstWait{1000};
    static constexpr std::chrono::milliseconds defaultLongestWait{10000};
    static constexpr std::chrono::milliseconds defaultBound{90000};

    std::chrono::milliseconds firstWait = defaultFirstWait;
    std::chrono::milliseconds longestWait = defaultLongestWait;
    std::chrono::milliseconds bound = defaultBound;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

// The Bot API failure a result carries, when it carries one.
inline const TelegramBotAPIError* telegramFailure(const TelegramBotAPIError& error) {
    return &error;
}
inline const TelegramBotAPIError* telegramFailure(const TelegramSendDocumentError& error) {
    return std::get_if<TelegramBotAPIError>(&error.reason);
}

// The wait before try number `attempt` (1 for the first try again) after `error`, or nothing when the
// failure is not a passing one.
inline std::optional<std::chrono::milliseconds>
passingFailureWait(const TelegramBotAPIError& error, const TelegramRetryPolicy& policy, int attempt) {
    if (!error.isPassing())
        return std::nullopt;
    std::chrono::milliseconds wait = policy.firstWait;
    for (int i = 1; i < attempt && wait < policy.longestWait; ++i)
        wait *= 2;
    wait = std::min(wait, policy.longestWait);
    if (const auto retryAfter = error.retryAfterSeconds())
        wait =
            std::max<std::chrono::milliseconds>(wait, std::chrono::seconds(std::max<qint64>(*retryAfter, 0)));
    return wait;
}

#ifndef Q_MOC_RUN
// Makes `call` (a plain function returning the call's task) until it succeeds, fails for good, the policy's
// bound has passed or `owner` goes; the last result comes back.
template <typename Call>
auto retryPassing(QPointer<QObject> owner, TelegramRetryPolicy policy, Call call) -> decltype(call()) {
    const auto started = policy.now();
    // Each task is made before it is awaited: GCC 12 may destroy a temporary of an awaited expression twice.
    auto first = call();
    auto result = co_await std::move(first);
    for (int attempt = 1; !result && owner; ++attempt) {
        const TelegramBotAPIError* failure = telegramFailure(result.error());
        const auto wait = failure ? passingFailureWait(*failure, policy, attempt) : std::nullopt;
        if (!wait || policy.now() + *wait - started > policy.bound)
            break;
        auto sleeping = sleepUnlessGone(*owner, *wait);
        if (!co_await std::move(sleeping) || !owner)
            break;
        auto again = call();
        result = co_await std::move(again);
    }
    co_return result;
}
#endif

} // namespace corvane
