#include "Inspector/InspectorClock.h"

#include <QCoroTimer>

namespace corvane {

QDateTime SystemInspectorClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

QCoro::Task<> SystemInspectorClock::sleep(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

} // namespace corvane
