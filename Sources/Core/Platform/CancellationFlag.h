#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace corvane {

// A shared "stop" request for long work. Copies share one flag; handlers registered with onCancel run
// once, on the cancelling thread (or at once when registered after the cancel).
//
// A flag may live far longer than any one wait on it (an executor's, a slot's), so a handler belongs to
// the wait that registered it: `onCancel` hands back a registration that takes the handler away when it
// goes, and a flag never gathers the handlers, nor what they hold, of waits that ended long ago.
class CancellationFlag {
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::uint64_t nextID = 0;
        std::map<std::uint64_t, std::function<void()>> handlers;
    };

public:
    // The handler stays registered while this lives; a moved-from or empty registration holds nothing.
    class [[nodiscard]] Registration {
    public:
        Registration() = default;
        Registration(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
        Registration(Registration&& other) noexcept
            : m_state(std::exchange(other.m_state, {})), m_id(other.m_id) {}
        Registration& operator=(Registration&& other) noexcept {
            if (this != &other) {
                release();
                m_state = std::exchange(other.m_state, {});
                m_id = other.m_id;
            }
            return *this;
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { release(); }

        // Takes the handler away unless it has run already.
        void release() {
            const auto state = std::exchange(m_state, {}).lock();
            if (!state)
                return;
            std::function<void()> handler;
            {
                std::lock_guard lock(state->mutex);
                const auto found = state->handlers.find(m_id);
                if (found == state->handlers.end())
                    return;
                handler = std::move(found->second);
                state->handlers.erase(found);
            }
            // What the handler holds goes outside the lock: its destructors may reach this flag again.
        }

    private:
        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    CancellationFlag() : m_state(std::make_shared<State>()) {}

    void cancel() const {
        std::map<std::uint64_t, std::function<void()>> handlers;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->cancelled.exchange(true))
                return;
            handlers.swap(m_state->handlers);
        }
        for (auto& [id, handler] : handlers)
            handler();
    }

    bool isCancelled() const { return m_state->cancelled.load(); }

    // Registers `handler` until the registration goes; after a cancel it runs at once and nothing stays.
    Registration onCancel(std::function<void()> handler) const {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->cancelled.load()) {
                const std::uint64_t id = m_state->nextID++;
                m_state->handlers.emplace(id, std::move(handler));
                return Registration(m_state, id);
            }
        }
        handler();
        return Registration();
    }

    // How many handlers wait for a cancel now.
    std::size_t registeredHandlerCount() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->handlers.size();
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace corvane
