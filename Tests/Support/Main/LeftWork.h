#pragma once

#include "Process/BackgroundCall.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace corvane::test {

// Once the tests' objects are gone, the program's event loop would turn on and let the work they left
// end by itself: a lookup finishing on its thread, the answer it queued, a deferred deletion. That is
// done here, before the program ends, so the leak check at its end finds only what would never end.
inline void settleLeftWork() {
    (void)BackgroundThreads::waitForAll(BackgroundThreads::waitAtTheEnd);
    // Each round may queue the next step of a resumed task: a few rounds, until nothing more comes.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

} // namespace corvane::test
