#pragma once

#include <QCoroTask>
#include <QCoroThread>
#include <QThread>

#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

// Runs blocking `work` (a lookup, a version query) on a thread of its own and resumes the caller on its
// own thread with the value, so the event loop keeps turning meanwhile. `work` must end by itself.
template <typename F, typename R = std::invoke_result_t<F>>
QCoro::Task<R> runInBackground(F work) {
    auto result = std::make_shared<std::optional<R>>();
    QThread* thread = QThread::create([result, work = std::move(work)]() mutable { result->emplace(work()); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    co_await qCoro(thread).waitForFinished();
    R value = std::move(**result);
    co_return value;
}

} // namespace corvane
