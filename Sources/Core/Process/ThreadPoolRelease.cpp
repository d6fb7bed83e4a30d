#include "Process/ThreadPoolRelease.h"

#include "Process/BackgroundCall.h"

#include <QThread>
#include <QThreadPool>

namespace corvane {

void letThreadPoolGo(QThreadPool* pool) {
    if (pool->activeThreadCount() == 0) {
        delete pool;
        return;
    }
    QThread* waiter = QThread::create([pool] { pool->waitForDone(); });
    waiter->setObjectName(pool->objectName() + QStringLiteral("End"));
    // Deleted on the pool's own thread, once its event loop hears that the wait is over.
    QObject::connect(waiter, &QThread::finished, pool, &QObject::deleteLater);
    QObject::connect(waiter, &QThread::finished, waiter, &QObject::deleteLater);
    BackgroundThreads::track(waiter);
    waiter->start();
}

} // namespace corvane
