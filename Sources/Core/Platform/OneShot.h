#pragma once

// moc cannot parse GCC 12's <coroutine> (through <concepts>) and needs nothing from it, so a Q_OBJECT
// header may include this one.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// A value that one party waits for and another supplies exactly once: a coroutine awaiting a button
// tap, a typed answer or a child's exit. Copies share the same slot, and every coroutine awaiting it gets
// the value. The first `fulfil` wins and later ones are ignored, so a late or duplicate answer cannot
// resume a waiter twice. Waiters resume inside `fulfil`, in arrival order, on the fulfilling thread (the
// main thread in practice).
template <typename T> class OneShot {
public:
    OneShot() : m_state(std::make_shared<State>()) {}

    bool fulfil(T value) const {
        if (m_state->value)
            return false;
        m_state->value.emplace(std::move(value));
        // A resumed waiter may destroy this object: touch nothing of it after the first resume.
        const auto waiters = std::exchange(m_state->waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
        return true;
    }

    bool isFulfilled() const { return m_state->value.has_value(); }
    // Whether both are copies of the same slot.
    bool sharesStateWith(const OneShot& other) const { return m_state == other.m_state; }
    const std::optional<T>& peek() const { return m_state->value; }

    // co_await promise: the value, at once when it is already there.
    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            T await_resume() { return *state->value; }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> m_state;
};

} // namespace corvane
