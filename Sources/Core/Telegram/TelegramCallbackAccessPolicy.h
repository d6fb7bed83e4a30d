#pragma once

#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/CallbackAction.h"

#include <QString>
#include <variant>

namespace corvane {

struct BridgeConfig;

// What the runtime does with a tapped inline button.
struct TelegramCallbackAccessDecision {
    struct Allowed {
        TelegramMessage message; // the message that carries the buttons
        QString chatID;          // its chat id as decimal text
        CallbackAction action;
        bool operator==(const Allowed&) const = default;
    };
    struct UnsupportedCallback { // answered "Unsupported callback."
        bool operator==(const UnsupportedCallback&) const = default;
    };
    struct UnknownAction { // answered "Unknown action."
        bool operator==(const UnknownAction&) const = default;
    };
    struct Ignored { // dropped without an answer, so a stranger learns nothing
        bool operator==(const Ignored&) const = default;
    };

    std::variant<Allowed, UnsupportedCallback, UnknownAction, Ignored> value;

    bool operator==(const TelegramCallbackAccessDecision&) const = default;
};

// Checks chat and user before a button acts. Pure: no state, no failure. Unlike inbound messages, taps
// have no exemption for any action.
struct TelegramCallbackAccessPolicy {
    TelegramCallbackAccessDecision decide(const TelegramCallbackQuery& query,
                                          const BridgeConfig& config) const;
};

} // namespace corvane
