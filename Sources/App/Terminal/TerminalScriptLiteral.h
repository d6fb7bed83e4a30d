#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

// `text` as one JSON string literal, which page script reads back unchanged: quotes, backslashes, control
// characters and the two line separators JavaScript once rejected in literals are escaped, everything
// else is copied. Output of a terminal arrives in megabytes, so this is one pass with no detour through
// UTF-8.
QString javaScriptStringLiteral(QStringView text);

} // namespace corvane
