#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

// A call waiting on a clock; destroying it cancels the call.
class ScheduledCall {
public:
    virtual ~ScheduledCall();
};

// Time as the conversation's notices see it, so that tests can move it by hand.
class NotificationClock {
public:
    virtual ~NotificationClock();
    virtual QDateTime now() const = 0;
    // Runs `callback` once on the main thread after `delay`, unless the handle is destroyed first.
    virtual std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                                     std::function<void()> callback) = 0;

    // The wall clock and the event loop's timers.
    static NotificationClock& system();
};

} // namespace corvane
