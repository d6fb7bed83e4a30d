#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

// A value that one party waits for and another supplies exactly once: a coroutine awaiting a button
// tap, a typed answer or a child's exit. Copies share the same slot. The first `fulfil` wins and later
// ones are ignored, so a late or duplicate answer cannot resume the waiter twice. The waiter resumes
// inside `fulfil`, on the fulfilling thread (the main thread in practice).
template <typename T>
class OneShot {
public:
    OneShot() : m_state(std::make_shared<State>()) {}

    bool fulfil(T value) const {
        if (m_state->value)
            return false;
        m_state->value.emplace(std::move(value));
        if (auto waiter = std::exchange(m_state->waiter, {}))
            waiter.resume();
        return true;
    }

    bool isFulfilled() const { return m_state->value.has_value(); }
    const std::optional<T>& peek() const { return m_state->value; }

    // co_await promise: the value, at once when it is already there.
    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
            T await_resume() { return *state->value; }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state;
};

} // namespace corvane
