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
// `chatID` is the conversation the tap came from; `configuredChatID` the Telegram chat that mirrors the
// window.
BridgeSurfaceActionOutcome unclaimedActionOutcome(const CallbackAction& action, const QString& chatID,
                                                  const QString& configuredChatID,
                                                  const std::optional<QString>& sourceHostKey,
                                                  ScriptInputs& scripts, RateLimitRecovery& recovery);

} // namespace corvane
