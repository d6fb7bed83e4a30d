/*
 * Gathers calls that block until pools, threads, futures or a process are done, next to
 * look-alikes such as joining strings.
 */
#include "Panel/Loader.h"

Loader::~Loader() {
    m_pool.waitForDone();
    for (QThread* lookupThread : m_threads)
        lookupThread->wait();
    m_condition.wait(&m_mutex);
    log("m_thread.wait()");
    QFutureSynchronizer<void> all;
    m_worker->wait();
    m_pending.waitForFinished();
    m_reader.join();
    thread()->wait();
    QtConcurrent::blockingMap(m_items, load);
}

void Loader::start() {
    // reset() deletes the pool held before, and a QThreadPool's destructor waits for its running
    // work.
    m_lookups.reset(new QThreadPool(this));
    auto* retired = new QThreadPool;
    const QString names = m_names.join(',');
    QProcess git;
    git.waitForFinished(1000);
    // A jthread joins when it is destroyed, so start() waits for it on return.
    std::jthread watcher([] {});
}

// Pools shared or given a parent later, a future's result and a standard future's wait.
void Loader::share(QObject* owner) {
    std::shared_ptr<QThreadPool> pooled = std::make_shared<QThreadPool>();
    QSharedPointer<QThreadPool> held(new QThreadPool);
    auto* adopted = new QThreadPool;
    adopted->setParent(owner);
    const int value = m_pending.result();
    std::future<int> later = std::async(std::launch::async, [] { return 1; });
    later.wait();
}
