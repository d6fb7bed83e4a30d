#include "Vocabulary/NoteRepetition.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvane {

QStringList normalizedLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n|\u2028|\u2029"));
    QStringList lines;
    for (const QString& line : text.split(lineBreak)) {
        const QString simplified = line.simplified();
        if (!simplified.isEmpty())
            lines.append(simplified);
    }
    return lines;
}

bool repeatsNoteWhole(const QStringList& answerLines, const QString& note, NoteRepetition repetition) {
    const QStringList noteLines = normalizedLines(note);
    if (noteLines.isEmpty() || answerLines.isEmpty())
        return false;
    if (noteLines.join(QLatin1Char(' ')) == answerLines.join(QLatin1Char(' ')))
        return true;
    const bool quotable = repetition == NoteRepetition::itselfOrQuoted;
    const QString quoted = QStringLiteral(": ") + noteLines.first();
    for (qsizetype start = 0; start + noteLines.size() <= answerLines.size(); ++start) {
        const QString& first = answerLines[start];
        if ((first == noteLines.first() || (quotable && first.endsWith(quoted))) &&
            std::equal(noteLines.cbegin() + 1, noteLines.cend(), answerLines.cbegin() + start + 1))
            return true;
    }
    return false;
}

} // namespace corvane
