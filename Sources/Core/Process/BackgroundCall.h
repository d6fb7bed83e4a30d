#pragma once

#include "Platform/OneShot.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>

#include <chrono>
#include <memory>
#include <type_traits>

namespace corvane {

// The threads of background work that may still run when the program ends. The application object waits
// for them as it goes (through a post routine), before the program's static objects are destroyed: work
// still running then would use a pattern or a cache as it is taken apart, and the program would crash in
// its exit after the user quit. The wait is bounded: a git merge tool may wait an hour on its user, and a
// program the user quit must not stay behind that long; such work sits blocked on its child meanwhile.
struct BackgroundThreads {
    static constexpr std::chrono::milliseconds waitAtTheEnd{5000};

    // Counts `thread` as running until it finishes. Call before starting it, on the thread that owns it.
    static void track(QThread* thread);
    // Whether every tracked thread finished within `limit`.
    static bool waitForAll(std::chrono::milliseconds limit);
};

// Runs blocking `work` (a lookup, a version query) on a thread of its own and resumes the caller on its
// own thread with the value, so the event loop keeps turning meanwhile. `work` must end by itself.
// The value comes back as a queued call to an object of the caller's thread rather than through the
// thread's finished signal: waiting on that signal misses it when the thread ends just before the wait
// begins, and the caller would never resume.
// Inside a coroutine, make the task in a statement of its own and then await it: GCC 12 destroys a
// lambda written as the argument of a call awaited in place ("co_await runInBackground([text] {...})")
// twice, which frees the texts the lambda captured twice.
template <typename F, typename R = std::invoke_result_t<F>> QCoro::Task<R> runInBackground(F work) {
    OneShot<R> done;
    // Lives in the caller's thread and outlives the worker's queued call: this frame stays suspended
    // until that call has run.
    auto receiver = std::make_unique<QObject>();
    QObject* target = receiver.get();
    QThread* thread = QThread::create([done, target, work = std::move(work)]() mutable {
        auto value = std::make_shared<R>(work());
        QMetaObject::invokeMethod(
            target, [done, value] { done.fulfil(std::move(*value)); }, Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    BackgroundThreads::track(thread);
    thread->start();
    // This frame keeps a copy of the slot: the worker always answers, so the value is always there.
    std::optional<R> value = co_await done;
    // This frame resumed inside the receiver's own queued call; it goes once that call has returned.
    receiver.release()->deleteLater();
    co_return std::move(*value);
}

} // namespace corvane
