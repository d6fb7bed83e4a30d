#pragma once

#include "Vocabulary/BridgeLocalizedText.h"

#include <QString>
#include <optional>

namespace corvane {

// The window text of a command's localisable text: looked up in "BridgeCommands" ("profile." keys in
// "App") with its arguments, the panels whose texts are put together from several keys composed here.
// A record with fewer arguments than its key needs shows its English fallback. No record, no text: the
// window then shows the message's plain text.
std::optional<QString> resolve(const std::optional<BridgeLocalizedText>& text);

} // namespace corvane
