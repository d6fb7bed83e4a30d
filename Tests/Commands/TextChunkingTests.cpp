/*
 * Checks where splitTextIntoChunks() cuts a text: at line feeds where the pieces fit, inside a
 * line that is too long by itself, and without breaking up a character made of several code units.
 * The first test counts short strings against the limit passed in; the second uses wide emoji so
 * that Telegram's limit in UTF-16 units decides instead.
 */
#include "Commands/TextChunking.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(TextChunking, CutsAtLinesWherePossibleAndInsideLongLinesWhereNot) {
    struct Case {
        const char* name;
        QString text;
        qsizetype limit;
        // A line feed at a cut is dropped, but an empty line that still fits stays: "abcd" and one
        // empty line make "abcd\n", 5 characters, and a second empty line would make 6.
        QStringList expected;
    };
    const Case cases[] = {
        {"fits whole, line feeds kept", "ab\ncd", 5, {"ab\ncd"}},
        {"two lines that do not fit together", "abc\ndef", 5, {"abc", "def"}},
        {"one long line is sliced", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"a long line closes the piece before it", "ab\n0123456789\ncd", 5, {"ab", "01234", "56789", "cd"}},
        {"empty lines at a piece start vanish, inside stay",
         "abcd\n\n\nef\n\ngh",
         5,
         {"abcd\n", "ef\n", "gh"}},
        {"only line feeds", QString(8, '\n'), 5, {}},
        {"empty text", "", 5, {""}},
        {"carriage return and line feed are one character, not a line break",
         "ab\r\ncd\r\nef",
         5,
         {"ab\r\ncd", "\r\nef"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitTextIntoChunks(c.text, c.limit), c.expected) << c.name;
}

TEST(TextChunking, NeverSplitsACharacterAndKeepsWithinTelegramsUnitLimit) {
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // 8 units
    // 1000 characters are well below the limit of 3900, so it is their 8000 units that force the
    // cut.
    const QString text = family.repeated(1000);
    const QStringList pieces = splitTextIntoChunks(text, 3900);
    ASSERT_GT(pieces.size(), 1) << "8000 units cannot go in one message";
    for (const QString& piece : pieces) {
        EXPECT_LE(piece.size(), telegramMessageUTF16Limit);
        EXPECT_EQ(piece.size() % family.size(), 0) << "a character was cut";
    }
    EXPECT_EQ(pieces.join(QString()), text);

    // Emoji count as one character each against the character limit too.
    EXPECT_EQ(splitTextIntoChunks(family.repeated(3), 2), (QStringList{family.repeated(2), family}));
}

} // namespace
} // namespace corvane::test
