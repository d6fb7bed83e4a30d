#include "Projects/ProjectMemoryQueue.h"

namespace corvane {

ProjectMemoryQueue::ProjectMemoryQueue(QObject* parent) : QObject(parent) {
    m_thread.setObjectName(QStringLiteral("ProjectMemory"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ProjectMemoryQueue::~ProjectMemoryQueue() {
    m_thread.requestInterruption();
    m_thread.quit();
    m_thread.wait();
}

void ProjectMemoryQueue::enqueue(std::function<void()> job) {
    QMetaObject::invokeMethod(
        m_worker,
        [this, job = std::move(job)]() {
            // Jobs still queued when the owner goes away are dropped rather than run half-way.
            if (!m_thread.isInterruptionRequested())
                job();
        },
        Qt::QueuedConnection);
}

void ProjectMemoryQueue::post(std::function<MemoryResult<void>()> operation,
                              std::function<void(const ProjectMemoryError&)> onFailure) {
    enqueue([this, operation = std::move(operation), onFailure = std::move(onFailure)]() {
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
