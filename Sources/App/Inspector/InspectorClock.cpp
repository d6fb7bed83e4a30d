/*
 * Reports the current time in UTC and leaves waits to sleepUnlessGone, whose task this coroutine
 * holds while awaiting it.
 */
#include "Inspector/InspectorClock.h"

#include "Platform/OwnedSleep.h"

namespace corvane {

QDateTime SystemInspectorClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> SystemInspectorClock::sleep(QObject& owner, std::chrono::milliseconds duration) {
    auto pause = sleepUnlessGone(owner, duration);
    co_await std::move(pause);
}

} // namespace corvane
