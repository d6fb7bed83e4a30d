#pragma once

#include "Platform/OneShot.h"

#include <QObject>
#include <QTimer>

#include <chrono>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include <QCoroTask>
#endif

namespace corvane {

#ifndef Q_MOC_RUN
// A pause that belongs to `owner`: it ends after `duration` (true), or as soon as the owner goes (false).
// A plain timer's pause outlives the object whose coroutine waits on it, and once the event loop has
// stopped (the program's end) no timer fires any more: the coroutine would stay suspended for ever,
// keeping everything its frame holds.
inline QCoro::Task<bool> sleepUnlessGone(QObject& owner, std::chrono::milliseconds duration) {
    OneShot<bool> elapsed;
    auto* timer = new QTimer(&owner);
    timer->setSingleShot(true);
    // The slot's one copy lives in the connection, which the timer holds: the owner taking its timer with
    // it lets go of the slot, and that ends the wait. The owner's guards are clear by then, so a waiter
    // that checks its guard touches nothing of it.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, elapsed] {
        timer->deleteLater();
        elapsed.fulfil(true);
    });
    timer->start(duration);
    const std::optional<bool> ended = co_await std::move(elapsed);
    co_return ended.value_or(false);
}
#endif

} // namespace corvane
