#pragma once

#include "Projects/ProjectMemoryError.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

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
    // How long going away may wait for the writes given to the memory.
    static constexpr std::chrono::milliseconds defaultClosingBound{5000};

    explicit ProjectMemoryQueue(QObject* parent = nullptr,
                                std::chrono::milliseconds closingBound = defaultClosingBound);
    // What was given to the memory with `post` is written first, in order, within the closing bound (the
    // program's quit waits that long at most); what was asked of it (`run`, `call`) has nobody left to
    // answer and is dropped, every `run` still waiting ending with "storage unavailable", on the owner's
    // thread. Past the bound, the operation that is running ends the wait and the rest is dropped.
    ~ProjectMemoryQueue() override;

#ifndef Q_MOC_RUN
    template <typename T> QCoro::Task<MemoryResult<T>> run(std::function<MemoryResult<T>()> operation) {
        using Answer = OneShot<MemoryResult<T>>;
        if (m_closing)
            co_return memoryFailure(ProjectMemoryError::Code::storageUnavailable);
        Answer done;
        // The queue keeps the slot, not the worker: a job it drops lets go of it here, on this thread.
        const quint64 job = m_nextJob++;
        m_unanswered.emplace(job, std::make_shared<Answer>(done));
        enqueue(Kind::asked, [this, job, operation = std::move(operation)]() {
            auto result = std::make_shared<MemoryResult<T>>(operation());
            QMetaObject::invokeMethod(
                this,
                [this, job, result] {
                    if (const auto slot = takeUnanswered(job))
                        static_cast<Answer*>(slot.get())->fulfil(std::move(*result));
                },
                Qt::QueuedConnection);
        });
        auto answer = co_await std::move(done);
        if (!answer)
            co_return memoryFailure(ProjectMemoryError::Code::storageUnavailable);
        co_return std::move(*answer);
    }
#endif

    // Runs `operation` in queue order and hands its result to `done` on the owner's thread; when the
    // queue goes first, `done` is never called (so it may hold its owner, which owns the queue).
    template <typename T> void call(std::function<T()> operation, std::function<void(T)> done) {
        enqueue(Kind::asked, [this, operation = std::move(operation), done = std::move(done)]() {
            auto result = std::make_shared<T>(operation());
            QMetaObject::invokeMethod(
                this, [done, result] { done(std::move(*result)); }, Qt::QueuedConnection);
        });
    }

    // A write, fire and forget, in queue order; `onFailure` (optional) gets the error on the owner's
    // thread, before `saveAttempted` reports the outcome.
    void post(std::function<MemoryResult<void>()> operation,
              std::function<void(const ProjectMemoryError&)> onFailure = {});

signals:
    // Each posted write's outcome, on the owner's thread: why it failed, empty when it was saved. Nobody
    // waits for these writes, so this is the only way a memory that cannot be saved is ever noticed.
    void saveAttempted(const QString& failure);

private:
    enum class Kind { asked, given };
    void enqueue(Kind kind, std::function<void()> job);
    std::shared_ptr<void> takeUnanswered(quint64 job);

    QThread m_thread;
    QObject* m_worker = nullptr;
    std::chrono::milliseconds m_closingBound;
    bool m_closing = false;
    // Read on the worker: from now on only what was given runs.
    std::atomic<bool> m_draining{false};
    // The answer slot of each `run` whose result has not come back, in queue order.
    std::map<quint64, std::shared_ptr<void>> m_unanswered;
    quint64 m_nextJob = 0;
};

} // namespace corvane
