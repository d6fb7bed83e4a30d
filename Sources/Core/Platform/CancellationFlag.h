#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

// A shared "stop" request for long work. Copies share one flag; handlers registered with onCancel run
// once, on the cancelling thread (or at once when registered after the cancel).
class CancellationFlag {
public:
    CancellationFlag() : m_state(std::make_shared<State>()) {}

    void cancel() const {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->cancelled.exchange(true))
                return;
            handlers.swap(m_state->handlers);
        }
        for (auto& handler : handlers)
            handler();
    }

    bool isCancelled() const { return m_state->cancelled.load(); }

    void onCancel(std::function<void()> handler) const {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->cancelled.load()) {
                m_state->handlers.push_back(std::move(handler));
                return;
            }
        }
        handler();
    }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::vector<std::function<void()>> handlers;
    };
    std::shared_ptr<State> m_state;
};

} // namespace corvane
