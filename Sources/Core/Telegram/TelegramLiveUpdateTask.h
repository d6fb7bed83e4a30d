#pragma once

#include "Platform/CancellationFlag.h"

#include <optional>
#include <utility>

namespace corvane {

// The handle of a running update of a live message. It owns the update's cancellation: dropping the
// handle (erasing it, or replacing it) cancels the update, so the two never come apart.
class TelegramLiveUpdateTask {
public:
    TelegramLiveUpdateTask() = default;
    explicit TelegramLiveUpdateTask(CancellationFlag flag) : m_flag(std::move(flag)) {}
    TelegramLiveUpdateTask(TelegramLiveUpdateTask&& other) noexcept
        : m_flag(std::exchange(other.m_flag, {})) {}
    TelegramLiveUpdateTask& operator=(TelegramLiveUpdateTask&& other) noexcept {
        if (this != &other) {
            cancel();
            m_flag = std::exchange(other.m_flag, {});
        }
        return *this;
    }
    TelegramLiveUpdateTask(const TelegramLiveUpdateTask&) = delete;
    TelegramLiveUpdateTask& operator=(const TelegramLiveUpdateTask&) = delete;
    ~TelegramLiveUpdateTask() { cancel(); }

    // The flag the update's coroutine watches.
    const std::optional<CancellationFlag>& flag() const { return m_flag; }

private:
    void cancel() {
        if (m_flag)
            m_flag->cancel();
    }
    std::optional<CancellationFlag> m_flag;
};

} // namespace corvane
