#pragma once

#include "Vocabulary/BridgeSurfaceEvent.h"

namespace corvane {

struct LastUsageSnapshot;

// The one usage line every surface keeps: each summary replaces the last under the same key.
BridgeSurfaceEvent usageSummaryEvent(const LastUsageSnapshot& snapshot);

} // namespace corvane
