#pragma once

#include "Vocabulary/BridgeLocalizedText.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace corvane {

// A button below a surface message. Telegram uses title and action id alone; role, localised title and
// spoken title only style and label it in the desktop window.
struct BridgeSurfaceButton {
    enum class Role { regular, cancel, destructive };

    QString title{};
    QString actionID{}; // sent back when tapped; Telegram's callback data
    Role role = Role::regular;
    std::optional<BridgeLocalizedText> localizedTitle{};
    // What the window's screen reader says for a button whose title is a symbol alone ("Delete Ollama"
    // for "🗑"); the title stays what the eye sees.
    std::optional<BridgeLocalizedText> spokenTitle{};

    bool operator==(const BridgeSurfaceButton&) const = default;

    // "<role>:<actionID>:<title>", the button's identity in lists.
    QString identity() const;
};

QString toString(BridgeSurfaceButton::Role role);
std::optional<BridgeSurfaceButton::Role> parseBridgeSurfaceButtonRole(const QString& raw);

inline size_t qHash(const BridgeSurfaceButton& button, size_t seed = 0) {
    return qHashMulti(seed, button.title, button.actionID, int(button.role),
                      button.localizedTitle ? qHash(*button.localizedTitle) : size_t(0),
                      button.spokenTitle ? qHash(*button.spokenTitle) : size_t(0));
}

} // namespace corvane
