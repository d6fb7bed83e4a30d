#pragma once

#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QCoroTask>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// An asynchronous stream of surface events for one consumer, buffered without bound so that the runtime
// never waits for a slow front. The runtime yields into it; the consumer awaits `next()` until the stream
// is finished. Finishing it (or destroying it unfinished) runs the termination handler once, which is how
// the runtime learns that a consumer went away. Main thread only.
class SurfaceEventStream {
public:
    SurfaceEventStream() = default;
    ~SurfaceEventStream();
    SurfaceEventStream(const SurfaceEventStream&) = delete;
    SurfaceEventStream& operator=(const SurfaceEventStream&) = delete;

    // Ignored once the stream is finished.
    void yield(BridgeSurfaceEvent event);
    // Ends the stream: a waiting consumer gets nothing, later events are dropped.
    void finish();
    bool isFinished() const { return m_finished; }

    // The next event, or nothing once the stream is finished (events buffered before are dropped too: a
    // finished consumer wants no more). One consumer at a time.
    QCoro::Task<std::optional<BridgeSurfaceEvent>> next();

    void setTerminationHandler(std::function<void()> handler) { m_onTermination = std::move(handler); }

private:
    struct Waiter;

    void wake();

    std::deque<BridgeSurfaceEvent> m_buffer;
    bool m_finished = false;
    std::shared_ptr<Waiter> m_waiter;
    std::function<void()> m_onTermination;
};

} // namespace corvane
