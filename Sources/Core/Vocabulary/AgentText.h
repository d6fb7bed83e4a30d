#pragma once

#include "Vocabulary/BridgeSurfaceEvent.h"

namespace corvane {

// Whether an agent that reported an event of this kind gave it as its own words (streamed, a message, its
// final text), whatever a classifier later made of it.
bool isAgentText(BridgeSurfaceEvent::Kind reported);

} // namespace corvane
