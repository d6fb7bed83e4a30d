#pragma once

#include "Vocabulary/BridgeSurfaceActionOutcome.h"

#include <QString>
#include <optional>

namespace corvane {

class RateLimitRecovery;
class ScriptInputs;
struct CallbackAction;

// The buttons no feature claims because they answer running work rather than ask for something: a
// script's choice ("sir:") and the usage-limit recovery offers ("limit:"). Any other action: an empty
// outcome.
BridgeSurfaceActionOutcome unclaimedActionOutcome(const CallbackAction& action,
                                                  const std::optional<QString>& sourceHostKey,
                                                  ScriptInputs& scripts, RateLimitRecovery& recovery);

} // namespace corvane
