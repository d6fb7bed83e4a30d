/*
 * Holds at most one pending reminder per key and runs its action when the clock, not the timer,
 * says it is due. `schedule` stores an entry and starts a single-shot timer, whose timeout either
 * starts another step or hands the action to the coroutine `fire`. The entry stays in `m_pending`
 * while the action runs, so the key counts as pending until `fire` erases it. A generation number
 * ties timer, action and entry together, so a replaced reminder leaves its successor alone.
 */
#include "Runtime/Questions/ReminderScheduler.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace corvane {

ReminderScheduler::ReminderScheduler(QObject* parent) : ReminderScheduler(Clock{}, parent) {}

ReminderScheduler::ReminderScheduler(Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)) {}

ReminderScheduler::~ReminderScheduler() {
    cancel();
}

std::optional<QDateTime> ReminderScheduler::fireDate(const QString& key) const {
    const auto found = m_pending.constFind(key);
    return found == m_pending.cend() ? std::nullopt : std::optional(found->fireDate);
}

void ReminderScheduler::schedule(const QString& key, const QDateTime& fireDate, Action action) {
    cancel(key);
    const quint64 generation = ++m_nextGeneration;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, key, generation, action = std::move(action)] {
        const auto found = m_pending.find(key);
        if (found == m_pending.end() || found->generation != generation)
            return;
        // A step of a longer wait, or a timer a little early: the time decides, not the timer.
        if (m_clock.now() < found->fireDate) {
            startStep(*found->timer, found->fireDate);
            return;
        }
        // Deleted later because this runs inside the timer's own signal. The null tells `cancel`
        // that the action has started, leaving only the entry to remove.
        found->timer->deleteLater();
        found->timer = nullptr;
        fire(key, generation, action);
    });
    m_pending.insert(key, Pending{fireDate, generation, timer});
    startStep(*timer, fireDate);
}

void ReminderScheduler::startStep(QTimer& timer, const QDateTime& fireDate) const {
    const qint64 longest = std::min<qint64>(m_clock.longestWait.count(), std::numeric_limits<int>::max());
    // A date already past gives 0, a timeout on the next turn of the event loop; 30 days
    // (2,592,000,000 ms) does not fit an int and is cut to `longest`.
    timer.start(int(std::clamp<qint64>(m_clock.now().msecsTo(fireDate), 0, longest)));
}

QCoro::Task<void> ReminderScheduler::fire(QString key, quint64 generation, Action action) {
    QPointer<ReminderScheduler> self(this);
    co_await action();
    // Only its own entry: a newer reminder scheduled while this one ran stays pending.
    if (!self)
        co_return;
    const auto found = m_pending.find(key);
    if (found != m_pending.end() && found->generation == generation)
        m_pending.erase(found);
}

void ReminderScheduler::cancel(const std::optional<QString>& key) {
    const QStringList keys = key ? QStringList{*key} : m_pending.keys();
    for (const QString& each : keys) {
        const auto found = m_pending.find(each);
        if (found == m_pending.end())
            continue;
        if (found->timer) {
            found->timer->stop();
            found->timer->deleteLater();
        }
        m_pending.erase(found);
    }
}

} // namespace corvane
