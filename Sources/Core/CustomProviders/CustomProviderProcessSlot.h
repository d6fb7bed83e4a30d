#pragma once

#include "Platform/CancellationFlag.h"

#include <memory>

namespace corvane {

class ChildRun;

// The one child a caller of the shell runner lets live at a time. A run's slot refuses an overlapping run;
// a probe keeps a slot of its own, so probing never blocks or frees a prompt's run. Each run clears only
// its own child, so a late clean-up of an earlier child leaves a newer one in place. Main thread only.
class CustomProviderProcessSlot {
public:
    bool isSet() const { return m_child != nullptr; }
    bool holds(const ChildRun* child) const { return child && m_child.get() == child; }

    void set(std::shared_ptr<ChildRun> child) { m_child = std::move(child); }
    void clearIfHolding(const ChildRun* child) {
        if (holds(child))
            m_child.reset();
    }
    // Stops the held child's process group (SIGTERM, then SIGKILL after a grace period) and frees the slot;
    // the run it belongs to still ends through its own exit. A run still preparing its launch (reading the
    // login shell's environment) learns of the stop through `stopping()` and starts no child.
    void stop();

    // Fired by the next stop: what a run that holds no child yet waits on.
    CancellationFlag stopping() const { return m_stopping; }

private:
    std::shared_ptr<ChildRun> m_child;
    CancellationFlag m_stopping;
};

} // namespace corvane
