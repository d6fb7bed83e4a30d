#include "Runtime/Wiring.h"

namespace fixture {

namespace {

QCoro::Task<Result> checkWith(QPointer<Runtime> weak) {
    if (!weak)
        co_return Result();
    co_await weak->check();
    co_return weak ? weak->result() : Result();
}

} // namespace

void Runtime::wire(Hooks& hooks) {
    int values[2]{};
    const QPointer<Runtime> weak(this);
    // A plain lambda that hands its capture to a coroutine function: [weak]() -> QCoro::Task<Result>.
    hooks.check = [weak] { return checkWith(weak); };
    // A plain lambda whose body only holds a coroutine lambda that captures nothing.
    hooks.refresh = [weak, values] {
        return [](QPointer<Runtime> runtime) -> QCoro::Task<void> { co_await runtime->refresh(); }(weak);
    };
    // A coroutine lambda without captures, and a plain lambda with captures inside it.
    hooks.count = [](QPointer<Runtime> runtime) -> QCoro::Task<int> {
        int seen = 0;
        const auto note = [&seen, runtime] { seen += runtime ? 1 : 0; };
        note();
        co_await runtime->refresh();
        co_return seen;
    };
    // A coroutine lambda whose return type goes by another name.
    hooks.send = [this](QString text) -> Sending {
        co_await m_api->send(text);
    };
    // A lambda that says it returns a task, though it only passes one on.
    hooks.reload = [weak]() -> QCoro::Task<void> { return weak->reload(); };
    [[maybe_unused]] const int first = values[0];
}

} // namespace fixture
