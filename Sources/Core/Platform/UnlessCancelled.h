#pragma once

#include "Platform/CancellationFlag.h"
#include "Platform/OneShot.h"

#include <QCoroTask>
#include <QTimer>
#include <optional>
#include <type_traits>
#include <variant>

namespace corvane {

// What a task of `T` gives when it ends: its value, or a mere "it ended" for a task without one.
template <typename T> using TaskOutcome = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

template <typename T>
QCoro::Task<void> handOnOutcome(QCoro::Task<T> task, OneShot<std::optional<TaskOutcome<T>>> outcome) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        outcome.fulfil(std::monostate{});
    } else {
        outcome.fulfil(co_await std::move(task));
    }
}

} // namespace detail

// Waits for `task` unless `cancelled` is cancelled first (or was already): then the wait ends with nothing,
// from the event loop, and the task goes on by itself with nobody waiting for what it gives. Only for work
// that may finish unattended: a task that touches an object guards it itself, as every member coroutine
// does, and one that shows something the cancel makes stale is told by the same flag.
template <typename T>
QCoro::Task<std::optional<TaskOutcome<T>>> unlessCancelled(QCoro::Task<T> task, CancellationFlag cancelled) {
    OneShot<std::optional<TaskOutcome<T>>> outcome;
    detail::handOnOutcome(std::move(task), outcome); // goes on by itself
    // Not inside the cancel: whoever cancels goes on with its own work before this waiter does. The
    // handler, and the outcome it holds, go with this wait: the flag may serve many more.
    const CancellationFlag::Registration registration =
        cancelled.onCancel([outcome] { QTimer::singleShot(0, [outcome] { outcome.fulfil(std::nullopt); }); });
    const auto ended = co_await std::move(outcome);
    co_return ended.value_or(std::nullopt);
}

} // namespace corvane
