#pragma once

#include <QList>
#include <QString>

namespace corvane {

enum class SyntaxRole { comment, string, keyword, typeName, literal, number, jsonKey };

struct SyntaxRange {
    qsizetype start = 0;
    qsizetype length = 0;
    SyntaxRole role = SyntaxRole::comment;

    bool operator==(const SyntaxRange&) const = default;
};

// The colouring of a source text. Comments and strings come first, from one scan that follows the
// language's way of writing them (`fileExtension`, compared lowercased; an extension not known has
// strings and no comments), a block comment or string left open carrying on over the lines after it.
// The word patterns follow, and where ranges overlap a later one wins (a keyword inside a string ends up
// a keyword); "json" colours object keys instead of keywords and type names. Offsets are in UTF-16
// units of `text`.
QList<SyntaxRange> syntaxColourRanges(const QString& text, const QString& fileExtension);

// The same ranges folded into one role per UTF-16 unit: -1 for plain text, else the role's value.
QList<qint8> syntaxRolesPerUnit(const QString& text, const QList<SyntaxRange>& ranges);

} // namespace corvane
