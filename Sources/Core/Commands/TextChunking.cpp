#include "Commands/TextChunking.h"

#include "Platform/GraphemeText.h"

#include <QList>
#include <algorithm>
#include <optional>

namespace corvane {

namespace {

// The text's characters as offsets: character i spans [bounds[i], bounds[i + 1]).
struct Characters {
    const QString& text;
    QList<qsizetype> bounds;

    qsizetype count() const { return bounds.size() - 1; }
    qsizetype units(qsizetype first, qsizetype end) const { return bounds[end] - bounds[first]; }
    QString slice(qsizetype first, qsizetype end) const {
        return text.mid(bounds[first], bounds[end] - bounds[first]);
    }
};

// A range of characters [first, end).
struct Span {
    qsizetype first = 0;
    qsizetype end = 0;
    qsizetype length() const { return end - first; }
};

// Cuts one character that alone exceeds the unit limit at code points, never inside a surrogate pair.
void appendOversizedCharacter(const QString& character, qsizetype maxUnits, QStringList& pieces) {
    qsizetype start = 0;
    while (start < character.size()) {
        qsizetype end = std::min(character.size(), start + maxUnits);
        if (end < character.size() && end > start + 1 && character.at(end - 1).isHighSurrogate())
            --end;
        pieces.append(character.mid(start, end - start));
        start = end;
    }
}

// Slices of at most `maxLength` characters and `maxUnits` units, from the start.
void appendSlices(const Characters& chars, Span line, qsizetype maxLength, qsizetype maxUnits,
                  QStringList& pieces) {
    qsizetype start = line.first;
    while (start < line.end) {
        qsizetype end = start;
        while (end < line.end && end - start < maxLength && chars.units(start, end + 1) <= maxUnits)
            ++end;
        if (end == start) {
            appendOversizedCharacter(chars.slice(start, start + 1), maxUnits, pieces);
            ++start;
            continue;
        }
        pieces.append(chars.slice(start, end));
        start = end;
    }
}

} // namespace

QStringList splitTextIntoChunks(const QString& text, qsizetype maxLength, qsizetype maxUnits) {
    maxLength = std::max<qsizetype>(maxLength, 1);
    maxUnits = std::max<qsizetype>(maxUnits, 2); // room for one surrogate pair
    // A character is one UTF-16 unit or more, so a text of few units needs no counting.
    if (text.size() <= maxUnits &&
        (text.size() <= maxLength || graphemeCountUpTo(text, maxLength) <= maxLength))
        return {text};

    const Characters chars{text, graphemeBoundaries(text)};
    // Lines split at line feeds that stand alone; a carriage return and line feed are one character.
    QList<Span> lines;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < chars.count(); ++i) {
        if (chars.units(i, i + 1) == 1 && text.at(chars.bounds[i]) == QLatin1Char('\n')) {
            lines.append({lineStart, i});
            lineStart = i + 1;
        }
    }
    lines.append({lineStart, chars.count()});

    const auto fits = [&](qsizetype length, qsizetype units) {
        return length <= maxLength && units <= maxUnits;
    };
    QStringList pieces;
    // The current piece runs from `piece.first` to `piece.end` in the text, line feeds included.
    std::optional<Span> piece;
    for (const Span& line : lines) {
        if (!piece) {
            if (line.length() == 0)
                continue; // an empty line does not start a piece
            if (fits(line.length(), chars.units(line.first, line.end))) {
                piece = line;
                continue;
            }
            appendSlices(chars, line, maxLength, maxUnits, pieces);
            continue;
        }
        const Span candidate{piece->first, line.end};
        if (fits(candidate.length(), chars.units(candidate.first, candidate.end))) {
            piece = candidate;
            continue;
        }
        pieces.append(chars.slice(piece->first, piece->end));
        piece.reset();
        if (line.length() == 0)
            continue;
        if (fits(line.length(), chars.units(line.first, line.end)))
            piece = line;
        else
            appendSlices(chars, line, maxLength, maxUnits, pieces);
    }
    if (piece)
        pieces.append(chars.slice(piece->first, piece->end));
    return pieces;
}

} // namespace corvane
