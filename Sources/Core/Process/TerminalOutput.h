#pragma once

#include <QString>

namespace corvane {

// Turns what a program wrote for a terminal into plain text, the one rule for everything a chat or the
// window shows of a process's output: escape sequences (colours, cursor moves, window titles, the
// clipboard) are dropped, and so are their one-character C1 forms (CSI U+009B, OSC U+009D, with what they
// carry) and every other C1 control; a carriage return becomes a line break, a backspace or DEL removes the
// last user-perceived character, other control characters but tab and line feed vanish. One pass, linear
// in the input; callable from any thread. The text keeps its white space at both ends.
QString plainTerminalText(const QString& text);

// plainTerminalText, trimmed.
QString normalizeTerminalOutput(const QString& text);

} // namespace corvane
