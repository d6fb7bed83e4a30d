#pragma once

#include "Vocabulary/PendingInput.h"

#include <QString>
#include <optional>

namespace corvane {

// The composer's hint of what the bridge waits for: the "web.inputMode." text of the mode's key, a
// titled mode's text filled with its title. No mode, no hint.
std::optional<QString> localizedLabel(const std::optional<BridgeAppInputMode>& mode);

} // namespace corvane
