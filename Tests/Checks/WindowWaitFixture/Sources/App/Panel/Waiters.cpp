#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <vector>

// A thread or a future held by reference or pointer, whatever it is called.
void stopWorker(QThread& t) {
    t.wait();
}
void stopLookup(QThread* t) {
    t->wait();
}
void settle(std::future<int>& later) {
    later.wait();
}
int shared(const std::shared_future<int>& later) {
    return later.get();
}
QList<int> gather(const QFuture<int>& pending) {
    return pending.results();
}
QString take(QFuture<QString> pending) {
    return pending.takeResult();
}
int watched(QFutureWatcher<int>* watcher) {
    return watcher->result();
}

// Every one of a list of futures or threads, however the list is reached.
void drain(QList<QFuture<void>>& futures, const std::vector<QThread*>& workers) {
    for (auto& each : futures)
        each.waitForFinished();
    for (const auto& each : std::as_const(futures))
        each.waitForFinished();
    for (auto* worker : workers)
        worker->wait();
    const auto& first = futures.first();
    first.waitForFinished();
    futures[1].waitForFinished();
    workers.front()->wait();
    for (auto it = workers.begin(); it != workers.end(); ++it)
        (*it)->wait();
    std::for_each(futures.begin(), futures.end(), [](auto& one) { one.waitForFinished(); });
    std::for_each(futures.begin(), futures.end(), std::mem_fn(&QFuture<void>::waitForFinished));
}

void drainByKey(QHash<QString, QFuture<int>>& pending, std::map<int, std::future<int>>& later) {
    for (auto [key, future] : pending.asKeyValueRange())
        future.waitForFinished();
    for (auto& [key, each] : later)
        each.wait();
    pending.value(QString()).result();
    later.begin()->second.get();
}

// A standard future's get, and the future std::async gives, which waits as it goes even unread.
int compute() {
    std::async(std::launch::async, [] { return 1; });
    return std::async(std::launch::async, [] { return 2; }).get();
}

// The future QtConcurrent, a promise or a watcher gives, waited for at once.
void atOnce(QPromise<int>& promise, QFutureWatcher<int>& watcher, std::promise<int>& standard) {
    QtConcurrent::run([] { return 3; }).then([](int value) { return value + 1; }).waitForFinished();
    const QList<int> values =
        QtConcurrent::mapped(QList<int>{1, 2}, [](int value) { return value * 2; }).results();
    promise.future().waitForFinished();
    watcher.future().result();
    standard.get_future().get();
    auto handle = standard.get_future().share();
    handle.wait();
}

// A list's own size, a smart pointer's own get, a counter named for futures and a list of threads joined by
// name do not count.
void counts(const QList<QFuture<void>>& futures, std::unique_ptr<QThread>& owned, int m_futureCount) {
    const qsizetype many = futures.size();
    QThread* raw = owned.get();
    const int counted = m_futureCount;
    const QString names = QStringList{"a", "b"}.join(',');
    (void)many;
    (void)raw;
    (void)counted;
}
