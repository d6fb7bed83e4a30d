#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

namespace corvane {

// Lets one coroutine at a time into a service that takes one caller at a time; the others wait their
// turn in arrival order without blocking the event loop. Used from one thread (the main thread).
//
//     auto turn = co_await queue.acquire();   // released when `turn` goes out of scope
class SerialQueue {
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Turn(Turn&& other) noexcept : m_state(std::exchange(other.m_state, {})) {}
        Turn& operator=(Turn&& other) noexcept {
            if (this != &other) {
                release();
                m_state = std::exchange(other.m_state, {});
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        void release() {
            auto state = std::exchange(m_state, {});
            if (!state)
                return;
            if (state->waiting.empty()) {
                state->busy = false;
                return;
            }
            // Hand the turn straight to the next waiter; `busy` stays set.
            auto next = state->waiting.front();
            state->waiting.pop_front();
            next.resume();
        }

    private:
        std::shared_ptr<State> m_state;
    };

    SerialQueue() : m_state(std::make_shared<State>()) {}

    bool isBusy() const { return m_state->busy; }

    auto acquire() {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() {
                if (state->busy)
                    return false;
                state->busy = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
            Turn await_resume() { return Turn(state); }
        };
        return Awaiter{m_state};
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace corvane
