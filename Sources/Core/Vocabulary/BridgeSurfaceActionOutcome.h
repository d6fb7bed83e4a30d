#pragma once

#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// What a tapped button in the desktop window produces.
struct BridgeSurfaceActionOutcome {
    std::optional<BridgeSurfaceMessage> replacement{}; // takes the place of the tapped message's entry
    std::optional<QString> replacementKey{};           // the presentation key of the entry to replace
    QList<BridgeSurfaceMessage> appended{};
    std::optional<QString> callbackToast{};

    bool operator==(const BridgeSurfaceActionOutcome&) const = default;
};

} // namespace corvane
