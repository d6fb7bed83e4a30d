#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// A text the user approves (a command, a file, a path, a reason beside them) as a question shows it:
// every character of it, and each one that is not plainly itself written as its code instead, in a
// bracket form (`⟦U+202E⟧`) that nothing else in the question takes. Shown as themselves are the visible
// letters, digits, punctuation and symbols, the plain space, the tab and, where the text may span lines,
// the line feed, and up to two combining marks on a letter (an accent in a file name). Every other code
// point is a code: controls, format characters, the other spaces, separators, marks that draw nothing
// or stand alone, the blank fillers, private use, unassigned code points and lone surrogates. So that a
// code cannot be typed into the text, the two brackets are codes too where the text holds them.
// Nothing is dropped.
struct RevealedText {
    QString text;
    // Whether any character was written as its code: the question then says so.
    bool revealed = false;
};

enum class RevealedLines {
    kept,        // the text's line feeds stay line feeds
    shownAsCodes // the text is one line: its line feeds are codes too
};

RevealedText revealHiddenCharacters(const QString& text, RevealedLines lines = RevealedLines::kept);

// The line a question adds when `what` (for example "The command") held such characters.
QString hiddenCharactersNotice(const QString& what);

// A question about what an agent would do, line by line: its own words as they are, and each part the
// agent gave revealed. A field is one line ("label: value") whatever its value holds; a block keeps its
// value's lines, each behind a bar, so no field and no other line of the question can look like a line
// of it. The notices of the parts that held codes come last.
class RevealedQuestion {
public:
    // The program's own words.
    RevealedQuestion& line(const QString& text);
    // "label: value", or the value alone without a label; `what` names the part in its notice.
    RevealedQuestion& field(const QString& label, const QString& value, const QString& what);
    // "label: value" when the value is one line, else "label:" and its lines behind bars.
    RevealedQuestion& block(const QString& label, const QString& value, const QString& what);
    QString text() const;

private:
    void noteRevealed(const QString& what);

    QStringList m_lines;
    QStringList m_revealedParts;
};

} // namespace corvane
