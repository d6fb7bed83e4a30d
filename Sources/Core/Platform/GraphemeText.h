#pragma once

#include <QList>
#include <QString>

namespace corvane {

// Counting and cutting text by user-perceived characters: Unicode's extended grapheme clusters, found by
// ICU's break iterator. (Qt's own boundary finder splits some clusters, and after Thai text even a
// surrogate pair.) Every count of characters in the core goes through here.
qsizetype graphemeCount(const QString& text);
// The count, but stops once it exceeds `limit` (cheap on long text when only "at most" matters).
qsizetype graphemeCountUpTo(const QString& text, qsizetype limit);
// The first / last `count` characters.
QString firstGraphemes(const QString& text, qsizetype count);
QString lastGraphemes(const QString& text, qsizetype count);
// The UTF-16 offset at which each character starts, then the text's length (so an empty text gives {0}).
QList<qsizetype> graphemeBoundaries(const QString& text);
// Where the character that ends at `offset` starts: the last boundary before `offset`, 0 at the start.
qsizetype previousGraphemeBoundary(const QString& text, qsizetype offset);

} // namespace corvane
