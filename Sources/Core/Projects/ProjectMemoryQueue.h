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

    // A write, fire and forget, in queue order; `onFailure` (optional) gets the error on the owner's
    // thread, before `saveAttempted` reports the outcome.
    void post(std::function<MemoryResult<void>()> operation,
              std::function<void(const ProjectMemoryError&)> onFailure = {});

signals:
    // Each posted write's outcome, on the owner's thread: why it failed, empty when it was saved. Nobody
    // waits for these writes, so this is the only way a memory that cannot be saved is ever noticed.
    void saveAttempted(const QString& failure);

private:
    void enqueue(std::function<void()> job);

    QThread m_thread;
    QObject* m_worker = nullptr;
};

} // namespace corvane
