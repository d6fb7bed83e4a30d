#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Platform/LifeToken.h"
#include "Platform/OneShot.h"
#include "Platform/SerialQueue.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace corvane {

// Where the inspector's git work runs: a small pool of threads, off the window's thread. Snapshot loads
// only read and may run side by side. The steps of git actions (the action's git runs and the reload
// after them) of one repository run one at a time in the order they were started: an action that
// replaces a running one waits for the older git to end instead of racing it for the index lock.
//
// Owned by the window, so a step that outlives the inspector pane still finishes in order with the next
// pane's steps. A window that closes waits for none of it: what the pool was given goes on to its end on
// its own (a commit, checkout or merge stopped half-way could leave the work tree half written, and
// closing one window is no request to undo what it started), each git run bounded by its time limit, and
// the answers go nowhere; the steps still waiting for their turn do not start.
class InspectorGitWorker {
public:
    InspectorGitWorker();
    // Returns at once, whatever git still runs (see above).
    ~InspectorGitWorker();
    InspectorGitWorker(const InspectorGitWorker&) = delete;
    InspectorGitWorker& operator=(const InspectorGitWorker&) = delete;

    QCoro::Task<BridgeGitRepositorySnapshot> loadSnapshot(QString path, qint64 commitLimit);

    // Runs `work` on the pool once every earlier step of `repository` has ended.
    template <typename F, typename R = std::invoke_result_t<F>>
    QCoro::Task<R> runStep(QString repository, F work) {
        auto queue = m_queues.value(repository);
        if (!m_queues.contains(repository))
            m_queues.insert(repository, queue);
        const auto alive = m_life.watch();
        auto turn = co_await queue.acquire();
        // The turn may come after the window closed and took this worker with it: the step then does
        // not run.
        if (!alive)
            co_return R{};
        auto task = run(std::move(work));
        co_return co_await std::move(task);
    }

    // Runs `work` on the pool and resumes the caller on its own thread with the value.
    template <typename F, typename R = std::invoke_result_t<F>> QCoro::Task<R> run(F work) {
        OneShot<R> done;
        // Lives in the caller's thread until the worker's queued call has delivered the value.
        auto receiver = std::make_unique<QObject>();
        QObject* target = receiver.get();
        m_pool->start([done, target, work = std::move(work)]() mutable {
            auto value = std::make_shared<R>(work());
            QMetaObject::invokeMethod(
                target, [done, value] { done.fulfil(std::move(*value)); }, Qt::QueuedConnection);
        });
        // This frame keeps a copy of the slot: the pool runs every job it was given, its worker gone or not,
        // so the value comes. Nor does an answer the event loop never delivered (the program ended first)
        // resume this frame as the answer is deleted, where it could post nothing.
        std::optional<R> value = co_await done;
        receiver.release()->deleteLater();
        co_return std::move(*value);
    }

private:
    // Lets the pool go once the jobs it was given have ended, without waiting for them.
    struct PoolRetirement {
        void operator()(QThreadPool* pool) const;
    };

    std::unique_ptr<QThreadPool, PoolRetirement> m_pool;
    // Copies of a queue share its state, so the map may hand them out by value.
    QHash<QString, SerialQueue> m_queues;
    LifeToken m_life;
};

} // namespace corvane
