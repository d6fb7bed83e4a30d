/*
 * Adds one closing row to rows taken by value, so a caller must use the returned list to see it.
 */
#include "Vocabulary/BridgeSurfaceKeyboard.h"

namespace corvane {

BridgeSurfaceButtonRows appendCancelButtonRow(BridgeSurfaceButtonRows rows, const QString& actionID,
                                              const QString& title) {
    rows.append({BridgeSurfaceButton{title, actionID, BridgeSurfaceButton::Role::cancel, std::nullopt}});
    return rows;
}

} // namespace corvane
