#pragma once

#include <QString>

namespace corvane {

// Text from outside the program (a model's reply, a script's output, a project's name) as it may reach
// the terminal: no control character is left for the terminal to act on. Line feeds and tabs stay; a
// carriage return ends the line (a CR LF pair is one line end); any other C0 control and DEL show as
// their Unicode control pictures ("␛" for ESC), and a C1 control as the replacement character, so an
// escape sequence can neither retitle the window, write the clipboard nor clear the screen, yet what
// was sent stays readable.
QString terminalSafeText(const QString& text);

} // namespace corvane
