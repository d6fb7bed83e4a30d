/*
 * Implements the notices' clock with the current UTC time and single-shot Qt timers. Each timer
 * belongs to a handle, and destroying the handle cancels the call. One shared clock is made on
 * first use.
 */
#include "Conversation/NotificationClock.h"

#include <QTimer>

namespace corvane {

namespace {

class TimerCall : public ScheduledCall {
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> callback) : m_timer(new QTimer) {
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, std::move(callback));
        m_timer->start(delay);
    }
    // The call may be cancelled from inside its own callback: the timer goes once its signal is done.
    ~TimerCall() override {
        // `deleteLater` takes effect only when the event loop turns, so without the stop the timer
        // could still fire after the cancel.
        m_timer->stop();
        m_timer->deleteLater();
    }

private:
    QTimer* m_timer;
};

class SystemClock : public NotificationClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay,
                                             std::function<void()> callback) override {
        return std::make_unique<TimerCall>(delay, std::move(callback));
    }
};

} // namespace

ScheduledCall::~ScheduledCall() = default;
NotificationClock::~NotificationClock() = default;

NotificationClock& NotificationClock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace corvane
