#pragma once

#include <QString>

namespace corvane {

// Turns what a program wrote for a terminal into plain text: escape sequences (colours, cursor moves,
// window titles) are dropped, a carriage return becomes a line break, a backspace or DEL removes the last
// user-perceived character, other control characters vanish, and the result is trimmed. One pass,
// linear in the input; callable from any thread.
QString normalizeTerminalOutput(const QString& text);

} // namespace corvane
