#pragma once

#include "Commands/BridgeSideEffect.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

namespace corvane {

// A feature's answer: the message, the changes the runtime applies before delivering it, the notice for
// whoever tapped a button, and how the answer relates to the message that carried the button.
struct BridgeCommandOutput {
    enum class Presentation {
        append,              // a new message
        edit,                // takes the place of the tapped message or of the question
        summarizeThenAppend, // the tapped message collapses to its selection summary, the answer follows
        unchanged,           // the tapped message stays as it is: only the notice answers the tap
    };

    BridgeSurfaceMessage message{};
    QList<BridgeSideEffect> sideEffects{};
    std::optional<QString> callbackToast{};
    Presentation presentation = Presentation::append;

    bool setsPendingInput() const {
        return std::any_of(sideEffects.begin(), sideEffects.end(), [](const BridgeSideEffect& effect) {
            return effect.is<BridgeSideEffect::SetPendingInput>();
        });
    }

    bool operator==(const BridgeCommandOutput&) const = default;
};

} // namespace corvane
