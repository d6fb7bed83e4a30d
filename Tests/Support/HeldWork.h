#pragma once

#include "Support/Waits.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvane::test {

// Stands in for slow work another thread does (a lookup, a login shell's answer): each call waits until
// the test lets the work go. Whether a call has got through tells the test, without a clock, whether
// something waited for the work: a start that returns while the work is held did not wait for it, however
// busy the machine. A ceiling lets the work go by itself, so that a fault that waits for it fails the test
// instead of hanging it. Copies share one state, and a thread still held when the test ends holds it.
class HeldWork {
public:
    // Waits until the work is let go or the ceiling passes.
    void run() const {
        std::unique_lock lock(m_state->mutex);
        ++m_state->entered;
        m_state->changed.wait_for(lock, m_state->ceiling,
                                  [state = m_state.get()] { return state->released; });
        ++m_state->finished;
    }
    void release() const {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }
    int entered() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->entered;
    }
    int finished() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int entered = 0;
        int finished = 0;
        std::chrono::milliseconds ceiling{otherProcessWait};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace corvane::test
