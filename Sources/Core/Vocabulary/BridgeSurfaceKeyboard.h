#pragma once

#include "Vocabulary/BridgeSurfaceButton.h"

#include <QList>

namespace corvane {

using BridgeSurfaceButtonRows = QList<QList<BridgeSurfaceButton>>;

// Buttons below a message, rows top to bottom, buttons left to right.
struct BridgeSurfaceKeyboard {
    BridgeSurfaceButtonRows rows{};

    bool operator==(const BridgeSurfaceKeyboard&) const = default;
};

// The rows with one more row at the end holding a single cancel button: the closing row of every panel.
BridgeSurfaceButtonRows appendCancelButtonRow(BridgeSurfaceButtonRows rows, const QString& actionID,
                                              const QString& title);

} // namespace corvane
