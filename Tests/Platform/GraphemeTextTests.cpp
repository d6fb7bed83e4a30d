#include "Platform/GraphemeText.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Texts counted without ICU (plain Latin, dashes, quotes, arrows) and texts whose code units join into one
// character must both count as ICU does, with and without a limit.
TEST(GraphemeText, CountsUserPerceivedCharactersWithOrWithoutALimit) {
    const struct {
        const char16_t* text;
        qsizetype characters;
    } cases[] = {
        {u"", 0},
        {u"/provider  (select where the model runs — Codex, Claude)", 56},
        {u"a\u2014\u2192\u201Cb\u201D\u2026", 7},
        {u"line\r\nnext", 9},            // CR LF is one character
        {u"e\u0301te\u0301", 3},         // combining acute accents
        {u"\U0001F44D\U0001F3FD ok", 4}, // thumbs up with a skin tone
        {u"\u1100\u1161\u11A8", 1},      // Hangul jamo forming one syllable
        {u"a\u200Db", 2},                // a zero-width joiner joins the letter before it
    };
    for (const auto& [text, characters] : cases) {
        const QString string = QString::fromUtf16(text);
        EXPECT_EQ(graphemeCount(string), characters) << string.toStdString();
        EXPECT_EQ(graphemeCountUpTo(string, characters), characters) << string.toStdString();
        if (characters > 0) {
            EXPECT_EQ(graphemeCountUpTo(string, characters - 1), characters) << string.toStdString();
        }
        EXPECT_EQ(graphemeBoundaries(string).size(), characters + 1) << string.toStdString();
    }
    // Counting stops one past the limit.
    EXPECT_EQ(graphemeCountUpTo(QStringLiteral("abcdef"), 2), 3);
    EXPECT_EQ(graphemeCountUpTo(QString::fromUtf16(u"e\u0301e\u0301e\u0301e\u0301"), 2), 3);
}

} // namespace
