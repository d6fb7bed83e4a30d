/*
 * Queues surface events and hands them to a coroutine one at a time. A consumer that finds the
 * buffer empty parks a one-shot in `m_waiter`; yielding or finishing takes it out and fulfils it,
 * and the consumer looks at the buffer again.
 */
#include "Runtime/TerminalFront/SurfaceEventStream.h"

#include "Platform/OneShot.h"

namespace corvane {

struct SurfaceEventStream::Waiter {
    OneShot<bool> woken;
};

SurfaceEventStream::~SurfaceEventStream() {
    finish();
}

void SurfaceEventStream::yield(BridgeSurfaceEvent event) {
    if (m_finished)
        return;
    m_buffer.push_back(std::move(event));
    wake();
}

void SurfaceEventStream::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_buffer.clear();
    // Taken out first: the handler may drop the last reference to this stream.
    auto handler = std::exchange(m_onTermination, {});
    wake();
    if (handler)
        handler();
}

void SurfaceEventStream::wake() {
    if (auto waiter = std::exchange(m_waiter, {}))
        waiter->woken.fulfil(true);
}

QCoro::Task<std::optional<BridgeSurfaceEvent>> SurfaceEventStream::next() {
    // A loop, because waking carries no event: it tells only that the buffer or the finished flag
    // changed.
    while (!m_finished && m_buffer.empty()) {
        auto waiter = std::make_shared<Waiter>();
        m_waiter = waiter;
        co_await waiter->woken;
    }
    if (m_finished)
        co_return std::nullopt;
    BridgeSurfaceEvent event = std::move(m_buffer.front());
    m_buffer.pop_front();
    co_return event;
}

} // namespace corvane
