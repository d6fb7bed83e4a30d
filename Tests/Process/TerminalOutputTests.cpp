/*
 * Checks how raw terminal text becomes plain text and how text is counted and cut by grapheme
 * clusters, the units a reader sees as single characters. The normaliser removes escape sequences
 * and control characters, unifies line ends, applies backspaces and trims the outside. Truncation
 * cleans first and then counts clusters. The backspace, counting and cutting checks share the same
 * kind of tricky text, because all of them must agree on where a character ends.
 */
#include "Platform/GraphemeText.h"
#include "Process/TerminalOutput.h"
#include "Process/TruncatedText.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

// Takes UTF-16 text so that the tables can spell characters outside ASCII as escapes.
QString s(const char16_t* text) {
    return QString::fromUtf16(text);
}

} // namespace

TEST(TerminalOutput, NormalisesTable) {
    // Joining the control characters on as separate strings keeps a hex escape from swallowing
    // letters after it: in a literal, "\x1bb" would be read as one longer number.
    const QString esc(QChar(0x1B));
    const QString bel(QChar(0x07));
    const QString bs(QChar(0x08));
    const QString del(QChar(0x7F));
    // An unterminated sequence takes the rest of the text with it, so "keep" survives but the link
    // after it does not. Outside the CSI and OSC forms, ESC removes just one following character,
    // which is why ESC ( B x leaves "Bx". A lone carriage return becomes a line break and does not
    // overwrite, so both progress steps remain. DEL erases like backspace, and a backspace can
    // also erase a line break.
    const std::vector<Case> cases{
        {"empty", "", ""},
        {"blank", " \t\n ", ""},
        {"crlf", "a\r\nb", "a\nb"},
        {"lone cr", "a\rb", "a\nb"},
        {"lf cr", "a\n\rb", "a\n\nb"},
        {"sgr colour", esc + "[31mred" + esc + "[0m", "red"},
        {"clear and home", esc + "[2J" + esc + "[Hx", "x"},
        {"osc with bel", esc + "]0;title" + bel + "x", "x"},
        {"osc with st", esc + "]0;title" + esc + "\\x", "x"},
        {"osc unterminated", "keep" + esc + "]8;;link rest", "keep"},
        {"osc with stray esc", esc + "]0;a" + esc + "b" + bel + "x", "x"},
        {"csi unterminated", "ab" + esc + "[", "ab"},
        {"final esc", "ab" + esc, "ab"},
        {"charset designation", esc + "(Bx", "Bx"},
        {"two-char escape", esc + "=x", "x"},
        {"backspaces", "abc" + bs + bs + "x", "ax"},
        {"backspace at start", bs + "a", "a"},
        {"del", "a" + del, ""},
        {"backspace over lf", "a\n" + bs + "b", "ab"},
        {"combining accent", s(u"xe\u0301") + bs, "x"},
        {"wide hangul", s(u"a\uD55C\uAE00") + bs, s(u"a\uD55C")},
        {"emoji zwj sequence", s(u"a\U0001F468\u200D\U0001F469\u200D\U0001F467") + bs, "a"},
        {"flag", s(u"a\U0001F1F0\U0001F1F7") + bs, "a"},
        {"dropped controls", QString("a") + QChar(0) + bel + QChar(0x0B) + QChar(0x0C) + "b", "ab"},
        {"inner tab kept, outer trimmed", "\ta\tb\t", "a\tb"},
        {"c1 controls dropped", s(u"a\u0085\u009Fb\u0080"), "ab"},
        {"c1 csi with its sequence", s(u"a\u009B31mred\u009B0m"), "ared"},
        {"c1 osc to its terminator", s(u"a\u009D0;title\u009Cb\u009D52;c;eA==") + bel + "c", "abc"},
        {"latin-1 letters after the c1 range kept", s(u"\u00A0caf\u00E9"), s(u"caf\u00E9")},
        {"progress line", "Downloading 10%\rDownloading 20%\r\n", "Downloading 10%\nDownloading 20%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeTerminalOutput(c.input), c.expected) << c.name;
}

TEST(TerminalOutput, BackspaceAfterLongCombiningRunRemovesWholeCluster) {
    // A cluster longer than the examined tail must still go as one character.
    QString text = QStringLiteral("xa");
    // The accents all attach to the "a", giving one cluster of 101 code units. The single
    // backspace must remove all of it and leave the "x".
    for (int i = 0; i < 100; ++i)
        text += QChar(0x0301);
    text += QChar(0x08);
    EXPECT_EQ(normalizeTerminalOutput(text), QStringLiteral("x"));
}

TEST(TruncatedText, CleansAndCutsByCharacters) {
    // The raw text is 15 units long, over the limit of 10, but the cleaned "hello" is 5. Counting
    // before cleaning would wrongly cut it.
    EXPECT_EQ(truncatedText(QStringLiteral("\x1b[1m hello \x1b[0m"), 10), QStringLiteral("hello"));
    EXPECT_EQ(truncatedText(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
    // The limit covers the kept text alone; the marker is added on top of it. A text exactly as
    // long as the limit, as above, gets no marker.
    EXPECT_EQ(truncatedText(QStringLiteral("abcdef"), 3), QStringLiteral("abc\n...(truncated)"));
    // Grapheme clusters count as one character each.
    EXPECT_EQ(truncatedText(QString::fromUtf16(u"e\u0301e\u0301e\u0301"), 2),
              QString::fromUtf16(u"e\u0301e\u0301") + QStringLiteral("\n...(truncated)"));
}

// Texts where a boundary finder that does not know extended grapheme clusters goes wrong: after Thai text,
// with a spacing mark, and between a ZWJ family and a flag.
TEST(GraphemeCounting, ExtendedClustersEverywhere) {
    const QString thai = QString::fromUtf16(u"\u0E01");
    const QString grin = QString::fromUtf16(u"\U0001F600");
    const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QString::fromUtf16(u"\U0001F1F0\U0001F1F7");
    // U+0E33 is a spacing mark that extends the cluster before it, so "x" and the mark count as
    // one although they are two code units.
    const QString saraAm = QString::fromUtf16(u"x\u0E33");
    const QString backspace(QChar(0x08));
    struct Check {
        const char* what;
        QString actual;
        QString expected;
    };
    // The bounded count stops at one past its limit: four faces with a limit of 2 give 3, enough
    // to tell that the text is too long without walking all of it.
    const Check checks[] = {
        {"backspace after Thai and an emoji", normalizeTerminalOutput(thai + grin + backspace), thai},
        {"count after Thai", QString::number(graphemeCount(thai + grin)), "2"},
        {"cut after Thai", truncatedText(thai + grin + grin, 2), thai + grin + "\n...(truncated)"},
        {"backspace removes the whole flag", normalizeTerminalOutput(family + flag + backspace), family},
        {"second backspace removes the family",
         normalizeTerminalOutput(family + flag + backspace + backspace), ""},
        {"a spacing mark joins its base", QString::number(graphemeCount(saraAm)), "1"},
        {"family and flag count two", QString::number(graphemeCount(family + flag)), "2"},
        {"first keeps whole clusters", firstGraphemes(family + flag + saraAm, 2), family + flag},
        {"last keeps whole clusters", lastGraphemes(thai + grin + flag, 2), grin + flag},
        {"count up to stops past the limit", QString::number(graphemeCountUpTo(grin + grin + grin + grin, 2)),
         "3"},
        {"boundaries",
         [&] {
             QStringList offsets;
             // Offsets are in UTF-16 units and include both the start and the end of the text. The
             // Thai letter takes 1 unit, the face 2 and the last cluster 2, hence 0, 1, 3 and 5.
             for (const qsizetype offset : graphemeBoundaries(thai + grin + saraAm))
                 offsets << QString::number(offset);
             return offsets.join(',');
         }(),
         "0,1,3,5"},
    };
    for (const Check& c : checks)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}
