#pragma once

#include "Platform/OneShot.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <utility>

namespace corvane {

// Ends each wait with `value` from the event loop, for an owner that goes while tasks wait on it: they
// resume once it is gone, never inside its destructor while the runtime is half torn down.
template <typename T> void releaseFromEventLoop(QList<OneShot<T>> waiting, T value) {
    if (waiting.isEmpty() || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiting = std::move(waiting), value = std::move(value)] {
            for (const auto& each : waiting)
                each.fulfil(value);
        },
        Qt::QueuedConnection);
}

} // namespace corvane
