#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// A text's lines with the spacing inside each made single; blank lines, which only part paragraphs, go.
QStringList normalizedLines(const QString& text);

// How an answer may repeat a note: only as itself, or also quoted at the end of a line after a colon, as a
// failure quotes the error it reports ("Codex execution failed: <the note>").
enum class NoteRepetition { itself, itselfOrQuoted };

// Whether an answer, given as its `normalizedLines`, repeats a note the agent's stream gave whole: the same
// words, spacing aside, or the note's lines as a run of the answer's whole lines (a paragraph or more of it),
// that run's first line quoting the note where `repetition` allows it. A word or a part of a line the two
// share is no repetition: "Error" is not repeated by "No Errors found".
bool repeatsNoteWhole(const QStringList& answerLines, const QString& note,
                      NoteRepetition repetition = NoteRepetition::itself);

} // namespace corvane
