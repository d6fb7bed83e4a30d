#include "CustomProviders/CustomProviderProcessSlot.h"

#include "Process/ChildRun.h"

namespace corvane {

void CustomProviderProcessSlot::stop() {
    if (const auto child = std::exchange(m_child, nullptr))
        child->stop();
}

} // namespace corvane
