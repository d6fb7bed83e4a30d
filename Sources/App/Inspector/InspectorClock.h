#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>

namespace corvane {

// The inspector's sense of time: the success banner's expiry and the monitor's beat go through it, so
// tests can move time on by hand instead of waiting.
class InspectorClock {
public:
    virtual ~InspectorClock() = default;
    virtual QDateTime now() const = 0;
    // Resumes the caller on the main thread once `duration` has passed, or once `owner` (the object whose
    // coroutine waits) has gone; the caller checks afterwards whether it still has reason to go on.
    virtual QCoro::Task<> sleep(QObject& owner, std::chrono::milliseconds duration) = 0;
};

// Wall time for the instant, a monotonic timer for the waits.
class SystemInspectorClock final : public InspectorClock {
public:
    QDateTime now() const override;
    QCoro::Task<> sleep(QObject& owner, std::chrono::milliseconds duration) override;
};

} // namespace corvane
