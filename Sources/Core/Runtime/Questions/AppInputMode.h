#pragma once

#include "Vocabulary/PendingInput.h"

#include <QString>
#include <optional>

namespace corvane {

class PendingInputs;
class ProviderDecisions;
class ScriptInputs;

// What the composer of a conversation says its next text answers, the most pressing first: a script's
// choice, a script's text question, an agent's question, a command's follow-up question.
std::optional<BridgeAppInputMode> appInputMode(const QString& chatID, const ScriptInputs& scripts,
                                               const ProviderDecisions& decisions,
                                               const PendingInputs& pending);

} // namespace corvane
