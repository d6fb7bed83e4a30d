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

// The language a file's text is coloured as: its extension, lowercased, or for a file known by its
// name (a Makefile, CMakeLists.txt, .env) that name's language. Empty for a file with neither.
QString syntaxLanguage(const QString& fileName);

// The colouring of a source text in `language` (syntaxLanguage's key; compared lowercased). Comments and
// strings come from the language's own lexer, one scan that knows its comments, strings and their
// escapes, a block comment or string left open carrying on over the lines after it. The word patterns
// (keywords, type names, literals, numbers; JSON's keys) colour only what lies in code, outside every
// comment and string. Plain text (.txt) and a language not known are not coloured at all. Offsets are
// in UTF-16 units of `text`.
QList<SyntaxRange> syntaxColourRanges(const QString& text, const QString& language);

// The same ranges folded into one role per UTF-16 unit: -1 for plain text, else the role's value.
QList<qint8> syntaxRolesPerUnit(const QString& text, const QList<SyntaxRange>& ranges);

} // namespace corvane
