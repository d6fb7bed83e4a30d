#pragma once

#include "Support/Waits.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <source_location>

namespace corvane::test {

// Runs a coroutine to completion in a nested event loop, or gives up at the deadline and fails the
// test, so a peer that never answers cannot hang CTest. The failure names the caller's line: where the
// test waited, not this helper. Returns the task's value (nothing on time-out).
template <typename T>
std::optional<T> awaitTask(QCoro::Task<T> task,
                           std::chrono::milliseconds deadline = std::chrono::milliseconds(otherProcessWait),
                           std::source_location where = std::source_location::current()) {
    struct State {
        std::optional<T> value;
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    auto continuation = task.then([state](T value) {
        state->value.emplace(std::move(value));
        state->done = true;
        if (state->loop)
            state->loop->quit();
    });
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "coroutine did not finish within " << deadline.count() << " ms";
    return state->value;
}

// The same for a coroutine without a value; true when it finished in time.
inline bool awaitVoidTask(QCoro::Task<void> task,
                          std::chrono::milliseconds deadline = std::chrono::milliseconds(otherProcessWait),
                          std::source_location where = std::source_location::current()) {
    auto state = std::make_shared<std::pair<bool, QEventLoop*>>(false, nullptr);
    auto continuation = task.then([state]() {
        state->first = true;
        if (state->second)
            state->second->quit();
    });
    if (!state->first) {
        QEventLoop loop;
        state->second = &loop;
        QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
        loop.exec();
        state->second = nullptr;
    }
    if (!state->first)
        ADD_FAILURE_AT(where.file_name(), int(where.line()))
            << "coroutine did not finish within " << deadline.count() << " ms";
    return state->first;
}

} // namespace corvane::test
