#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <thread>

class Loader {
    QThreadPool m_pool;
    // A pool it only points at, and a thread's wait() in a comment, do not count.
    QThreadPool* m_shared = nullptr;
    QThread* m_worker = nullptr;
    std::unique_ptr<QThreadPool> m_lookups;
    QFuture<void> m_pending;
    std::thread m_reader;
    // A pool whose deleter lets it go does not count.
    std::unique_ptr<QThreadPool, PoolRetirement> m_retired;
};
