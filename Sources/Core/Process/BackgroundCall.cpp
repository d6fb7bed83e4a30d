#include "Process/BackgroundCall.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>

namespace corvane {

namespace {

struct Tracked {
    QMutex mutex;
    QSet<QThread*> running;
};

// Never destroyed: the wait runs while the program ends.
Tracked& tracked() {
    static Tracked* const record = new Tracked;
    return *record;
}

void waitAtTheApplicationsEnd() {
    (void)BackgroundThreads::waitForAll(BackgroundThreads::waitAtTheEnd);
}

} // namespace

void BackgroundThreads::track(QThread* thread) {
    static const bool registered = [] {
        qAddPostRoutine(waitAtTheApplicationsEnd);
        return true;
    }();
    (void)registered;
    Tracked& record = tracked();
    {
        const QMutexLocker locker(&record.mutex);
        record.running.insert(thread);
    }
    // Runs on the worker as it finishes, before anything could delete the thread object.
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread] {
            Tracked& record = tracked();
            const QMutexLocker locker(&record.mutex);
            record.running.remove(thread);
        },
        Qt::DirectConnection);
}

bool BackgroundThreads::waitForAll(std::chrono::milliseconds limit) {
    Tracked& record = tracked();
    const QDeadlineTimer deadline(limit);
    for (;;) {
        QThread* thread = nullptr;
        {
            const QMutexLocker locker(&record.mutex);
            if (record.running.isEmpty())
                return true;
            thread = *record.running.cbegin();
        }
        // A finished thread is deleted later by its owner's event loop, which does not turn while this
        // thread waits here: the object is still there.
        if (!thread->wait(deadline))
            return false;
        const QMutexLocker locker(&record.mutex);
        record.running.remove(thread);
    }
}

} // namespace corvane
