#pragma once

#include "Vocabulary/BridgeSurfaceMessage.h"

namespace corvane {

class BridgeLog;

// The window's logs panel: the newest 40 log lines with their time and kind, and its two buttons.
BridgeSurfaceMessage logsPanelMessage(const BridgeLog& log);

} // namespace corvane
