/*
 * Picks out the three event kinds that carry an agent's own words; others give false.
 */
#include "Vocabulary/AgentText.h"

namespace corvane {

bool isAgentText(BridgeSurfaceEvent::Kind reported) {
    using Kind = BridgeSurfaceEvent::Kind;
    return reported == Kind::streamingResponse || reported == Kind::assistantMessage ||
           reported == Kind::finalResponse;
}

} // namespace corvane
