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
//
// A wait always ends: once every copy is gone without an answer (a queue dropped its jobs, an owner
// went), the waiters resume with nothing, inside whatever let go of the last copy, so each sees that
// nobody will answer and returns. `co_await` gives the value, or nothing for such a slot. An awaiter
// holds the slot but no copy: a coroutine that made the slot and hands it over awaits it with
// `co_await std::move(slot)`, or its own copy would keep the wait open for ever.
template <typename T> class OneShot {
    struct State {
        std::optional<T> value;
        bool abandoned = false;
        std::vector<std::coroutine_handle<>> waiters;

        void resumeWaiters() {
            // A resumed waiter may destroy the last owner of this state: touch nothing of it after the
            // first resume.
            const auto waiters = std::exchange(this->waiters, {});
            for (const auto waiter : waiters)
                waiter.resume();
        }
    };

    // What the copies share: the last one to go ends the wait of a slot nobody answered.
    struct Answerer {
        std::shared_ptr<State> state = std::make_shared<State>();
        Answerer() = default;
        Answerer(const Answerer&) = delete;
        Answerer& operator=(const Answerer&) = delete;
        ~Answerer() {
            if (state->value || state->abandoned)
                return;
            state->abandoned = true;
            const auto keep = state;
            keep->resumeWaiters();
        }
    };

public:
    OneShot() : m_answerer(std::make_shared<Answerer>()) {}

    bool fulfil(T value) const {
        State& state = *m_answerer->state;
        if (state.value || state.abandoned)
            return false;
        state.value.emplace(std::move(value));
        const auto keep = m_answerer->state;
        keep->resumeWaiters();
        return true;
    }

    bool isFulfilled() const { return m_answerer->state->value.has_value(); }
    // Whether both are copies of the same slot.
    bool sharesStateWith(const OneShot& other) const { return m_answerer == other.m_answerer; }
    const std::optional<T>& peek() const { return m_answerer->state->value; }

    // co_await slot: the value, at once when it is already there; nothing once nobody can answer.
    auto operator co_await() const& { return Awaiter{m_answerer->state}; }
    // co_await std::move(slot): the same, letting go of this copy first (which ends the wait at once
    // when it was the last).
    auto operator co_await() && {
        Awaiter awaiter{m_answerer->state};
        m_answerer.reset();
        return awaiter;
    }

private:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value() || state->abandoned; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        std::optional<T> await_resume() { return state->value; }
    };

    std::shared_ptr<Answerer> m_answerer;
};

} // namespace corvane
