#include "Projects/ProjectMemoryQueue.h"

#include <QDeadlineTimer>
#include <utility>

namespace corvane {

ProjectMemoryQueue::ProjectMemoryQueue(QObject* parent, std::chrono::milliseconds closingBound)
    : QObject(parent), m_closingBound(closingBound) {
    m_thread.setObjectName(QStringLiteral("ProjectMemory"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ProjectMemoryQueue::~ProjectMemoryQueue() {
    m_closing = true;
    m_draining = true;
    // The thread ends after the last job queued, so the writes before it land; a bound keeps a stuck
    // file from holding the program's end.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    if (!m_thread.wait(QDeadlineTimer(m_closingBound))) {
        m_thread.requestInterruption();
        m_thread.quit();
        m_thread.wait();
    }
    // The jobs still queued went with the worker, and an answer on its way back goes with this object:
    // letting go of their slots here, on the owner's thread and in queue order, ends each wait with
    // nothing.
    auto unanswered = std::exchange(m_unanswered, {});
    for (auto& [job, slot] : unanswered)
        slot.reset();
}

std::shared_ptr<void> ProjectMemoryQueue::takeUnanswered(quint64 job) {
    const auto found = m_unanswered.find(job);
    if (found == m_unanswered.end())
        return nullptr;
    auto slot = std::move(found->second);
    m_unanswered.erase(found);
    return slot;
}

void ProjectMemoryQueue::enqueue(Kind kind, std::function<void()> job) {
    // A waiter resumed by the tear-down may queue more: its job would have no thread to run on.
    if (m_closing)
        return;
    QMetaObject::invokeMethod(
        m_worker,
        [this, kind, job = std::move(job)]() {
            // Past the closing bound nothing more runs; before it, only what was given.
            if (m_thread.isInterruptionRequested() || (kind == Kind::asked && m_draining))
                return;
            job();
        },
        Qt::QueuedConnection);
}

void ProjectMemoryQueue::post(std::function<MemoryResult<void>()> operation,
                              std::function<void(const ProjectMemoryError&)> onFailure) {
    enqueue(Kind::given, [this, operation = std::move(operation), onFailure = std::move(onFailure)]() {
        const MemoryResult<void> result = operation();
        QMetaObject::invokeMethod(
            this,
            [this, onFailure, result]() {
                if (!result && onFailure)
                    onFailure(result.error());
                emit saveAttempted(result ? QString() : result.error().description());
            },
            Qt::QueuedConnection);
    });
}

} // namespace corvane
