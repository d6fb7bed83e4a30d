/*
 * Signals waiting runs and the held child, swapping each member out first so later runs find both
 * fresh.
 */
#include "CustomProviders/CustomProviderProcessSlot.h"

#include "Process/ChildRun.h"

#include <utility>

namespace corvane {

void CustomProviderProcessSlot::stop() {
    std::exchange(m_stopping, CancellationFlag()).cancel();
    if (const auto child = std::exchange(m_child, nullptr))
        child->stop();
}

} // namespace corvane
