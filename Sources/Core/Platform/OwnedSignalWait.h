#pragma once

#include "Platform/OneShot.h"

#include <QObject>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include <QCoroTask>
#endif

namespace corvane {

#ifndef Q_MOC_RUN
// The next emission of `signal` from `sender`: true once it came, false as soon as the sender goes
// without it. QCoro's waits on a Qt object (a signal, a network reply's end, a timer) never end when the
// object goes: a reply goes with its network manager, a timer with its owner, and the coroutine would
// stay suspended for ever, keeping everything its frame holds. The caller looks at the sender again only
// through a guard (a QPointer) it took before the wait.
template <typename Sender, typename Signal>
QCoro::Task<bool> signalUnlessGone(Sender* sender, Signal signal) {
    OneShot<bool> came;
    // The slot's one copy lives in the connection, which goes with the sender: the sender's end lets go
    // of it, and that ends the wait. The sender's guards are clear by then.
    QObject::connect(
        sender, signal, sender, [came] { came.fulfil(true); }, Qt::SingleShotConnection);
    const std::optional<bool> ended = co_await std::move(came);
    co_return ended.value_or(false);
}

// The end of a network reply (or of anything with `isFinished` and `finished`): true once it ended, false
// when it went first, with the network manager that owns it.
template <typename Reply> QCoro::Task<bool> finishUnlessGone(Reply* reply) {
    if (reply->isFinished())
        co_return true;
    co_return co_await signalUnlessGone(reply, &Reply::finished);
}
#endif

} // namespace corvane
