#pragma once

#include "Vocabulary/BridgeSurfaceActionOutcome.h"

#include <QString>
#include <functional>

namespace corvane {

struct BridgeSurfaceKeyboard;
struct BridgeSurfaceMessage;

// Turns surface messages into terminal lines. Buttons cannot be pressed in a terminal, so a keyboard
// becomes one line naming the slash command to type instead, and a line that asks for a tap is said in
// the terminal's words. Keeps no state: every call prints and forgets.
class CLISurfaceRenderer {
public:
    // Each call writes one line, through the terminal front's one writer of lines (which keeps control
    // characters from outside off the terminal).
    explicit CLISurfaceRenderer(std::function<void(const QString&)> writeLine);

    void render(const BridgeSurfaceActionOutcome& outcome) const;
    void renderMessage(const BridgeSurfaceMessage& message) const;
    void renderKeyboardHint(const BridgeSurfaceKeyboard& keyboard) const;

    // The slash command to type in place of the button with this action.
    static QString hintFor(const QString& actionID);

private:
    std::function<void(const QString&)> m_writeLine;
};

} // namespace corvane
