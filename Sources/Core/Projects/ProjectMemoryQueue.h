#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QObject>
#include <QThread>
#include <functional>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "Platform/OneShot.h"
#include <QCoroTask>
#endif

namespace corvane {

// Runs project-memory operations on one worker thread, in the order they were queued, so that the main
// thread never waits for the database (a busy file can hold an operation for up to three seconds, and a
// long transcript makes every progress event rewrite megabytes). The result comes back on the thread
// that owns the queue.
class ProjectMemoryQueue : public QObject {
    Q_OBJECT
public:
    explicit ProjectMemoryQueue(QObject* parent = nullptr);
    ~ProjectMemoryQueue() override; // waits for the operation that is running, not for the queued ones

#ifndef Q_MOC_RUN
    template <typename T> QCoro::Task<MemoryResult<T>> run(std::function<MemoryResult<T>()> operation) {
        OneShot<MemoryResult<T>> done;
        enqueue([this, operation = std::move(operation), done]() {
            MemoryResult<T> result = operation();
            QMetaObject::invokeMethod(
                this, [done, result = std::move(result)]() { done.fulfil(result); }, Qt::QueuedConnection);
        });
        co_return co_await done;
    }
#endif

    // Fire and forget, in queue order; `onFailure` (optional) gets the error on the owner's thread.
    void post(std::function<MemoryResult<void>()> operation,
              std::function<void(const ProjectMemoryError&)> onFailure = {});

private:
    void enqueue(std::function<void()> job);

    QThread m_thread;
    QObject* m_worker = nullptr;
};

} // namespace corvane
