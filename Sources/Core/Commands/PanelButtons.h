#pragma once

#include "Vocabulary/BridgeSurfaceKeyboard.h"

#include <QString>

namespace corvane {

// A button title: trimmed, and when longer than `limit` characters (user-perceived), its first
// `limit` - 1 characters and "...". Panels use 28, so a long name never wraps a button over two lines.
QString trimmedTitle(const QString& text, int limit);

// A panel's standard button ("Add", "Remove", "◀ Prev", "Refresh", "Next ▶", "← Back", "Back to scripts",
// matched exactly) with the key of its window title; any other button unchanged.
BridgeSurfaceButton localizedPanelButton(BridgeSurfaceButton button);
BridgeSurfaceButtonRows localizedPanelKeyboardRows(BridgeSurfaceButtonRows rows);

} // namespace corvane
