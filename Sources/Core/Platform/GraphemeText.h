#pragma once

#include <QString>

namespace corvane {

// Counting and cutting text by user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString& text);
// The count, but stops once it exceeds `limit` (cheap on long text when only "at most" matters).
qsizetype graphemeCountUpTo(const QString& text, qsizetype limit);
// The first / last `count` characters.
QString firstGraphemes(const QString& text, qsizetype count);
QString lastGraphemes(const QString& text, qsizetype count);

} // namespace corvane
