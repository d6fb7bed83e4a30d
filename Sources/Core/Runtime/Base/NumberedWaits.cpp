/*
 * Parks each task on a one-shot beside the number it waits for, and lets it go once the highest
 * number reported gets there.
 */
#include "Runtime/Base/NumberedWaits.h"

#include "Runtime/Base/ReleaseFromEventLoop.h"

#include <QList>
#include <algorithm>

namespace corvane {

NumberedWaits::~NumberedWaits() {
    QList<OneShot<bool>> waiting;
    for (const auto& entry : m_waiting)
        waiting.append(entry.second);
    m_waiting.clear();
    releaseFromEventLoop(std::move(waiting), true);
}

QCoro::Task<void> NumberedWaits::until(quint64 number) {
    if (m_reached >= number)
        co_return;
    OneShot<bool> done;
    m_waiting.emplace_back(number, done);
    co_await std::move(done);
}

void NumberedWaits::reached(quint64 number) {
    m_reached = std::max(m_reached, number);
    QList<OneShot<bool>> done;
    // Stops at the first number not reached, so waits are expected in rising order.
    while (!m_waiting.empty() && m_waiting.front().first <= m_reached) {
        done.append(m_waiting.front().second);
        m_waiting.pop_front();
    }
    // Fulfilled from a local list once the queue is settled, in case a resumed task calls back in.
    for (const auto& waiter : done)
        waiter.fulfil(true);
}

} // namespace corvane
