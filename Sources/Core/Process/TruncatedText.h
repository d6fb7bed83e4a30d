#pragma once

#include <QString>

namespace corvane {

// `text` as plain terminal-free text (see normalizeTerminalOutput), cut to its first `limit` characters
// with "\n...(truncated)" appended when it is longer. Characters are user-perceived characters.
QString truncatedText(const QString& text, int limit);
// The same cleaning, but an overlong text keeps its last `limit` characters behind
// "...(omitted earlier output)\n": where output ends is what explains a failure.
QString truncatedTail(const QString& text, int limit);

} // namespace corvane
