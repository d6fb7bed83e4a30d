#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// A text's lines with the spacing inside each made single; blank lines, which only part paragraphs, go.
QStringList normalizedLines(const QString& text);

// Whether an answer repeats a note the agent's stream gave whole: the same words, spacing aside; the note's
// lines as a run of the answer's whole lines (a paragraph or more of it); or that run begun at the end of a
// line after a colon, as a failure quotes the error it reports ("Codex execution failed: <the note>"). A
// word or a part of a line the two share is no repetition: "Error" is not repeated by "No Errors found".
bool repeatsNoteWhole(const QString& answer, const QString& note);
// The same, with the answer's `normalizedLines` read once for the many notes of a turn.
bool repeatsNoteWhole(const QStringList& answerLines, const QString& note);

} // namespace corvane
