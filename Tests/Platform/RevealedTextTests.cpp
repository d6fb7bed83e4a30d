#include "Platform/RevealedText.h"

#include <gtest/gtest.h>

using namespace corvane;

// What is shown as itself is listed: visible letters, digits, punctuation, symbols, the plain space, tab
// and line feed, and an accent or two on a letter. Every other kind of code point is written as its
// code, and a code's own brackets in the text are codes too, so no typed text looks like one.
TEST(RevealedText, ShowsWhatIsPlainlyItselfAndWritesEveryOtherCodePointAsItsCode) {
    struct Case {
        const char* kind;
        const char16_t* given;
        const char* shown;
    };
    const Case cases[] = {
        {"plain", u"ls -la ~/a_b.txt | grep \"x\" && echo $((1+2)) # ok", nullptr},
        {"letters, symbols and emoji", u"printf 'é 日本 한국 🙂 € ½ ©'\tx\ny", nullptr},
        {"accents as combining marks", u"cafe\u0301 Vie\u0323\u0302t \u0915\u094D\u0937", nullptr},
        {"a literal code typed", u"printf '\\u202e \\U000e0041'", nullptr},
        {"C0 controls", u"a\rb\x08\x01", "a⟦U+000D⟧b⟦U+0008⟧⟦U+0001⟧"},
        {"escape and CSI", u"a\x1b[2Kc", "a⟦U+001B⟧[2Kc"},
        {"DEL and C1", u"a\u007f\u009d0;t\u0007\u0085", "a⟦U+007F⟧⟦U+009D⟧0;t⟦U+0007⟧⟦U+0085⟧"},
        {"bidirectional overrides and embeddings", u"rm \u202Egnp.sh\u202A\u202C",
         "rm ⟦U+202E⟧gnp.sh⟦U+202A⟧⟦U+202C⟧"},
        {"bidirectional isolates and marks", u"\u2066x\u2069\u200E\u061C",
         "⟦U+2066⟧x⟦U+2069⟧⟦U+200E⟧⟦U+061C⟧"},
        {"zero-width characters and the byte-order mark", u"a\u200B\u200D\u2060\uFEFFb",
         "a⟦U+200B⟧⟦U+200D⟧⟦U+2060⟧⟦U+FEFF⟧b"},
        {"soft hyphen", u"a\u00ADb", "a⟦U+00AD⟧b"},
        {"combining grapheme joiner", u"cd safe\u034F; touch X", "cd safe⟦U+034F⟧; touch X"},
        {"variation selectors", u"a\uFE00b\uFE0F", "a⟦U+FE00⟧b⟦U+FE0F⟧"},
        {"variation selectors supplement", u"a\U000E0100\U000E01EF", "a⟦U+E0100⟧⟦U+E01EF⟧"},
        {"tags", u"tag\U000E0041\U000E007F", "tag⟦U+E0041⟧⟦U+E007F⟧"},
        {"braille blank and Hangul fillers", u"x\u2800\u3164\u115F\uFFA0y",
         "x⟦U+2800⟧⟦U+3164⟧⟦U+115F⟧⟦U+FFA0⟧y"},
        {"spaces other than the plain one", u"a\u00A0b\u2003c\u3000d\u202F",
         "a⟦U+00A0⟧b⟦U+2003⟧c⟦U+3000⟧d⟦U+202F⟧"},
        {"line and paragraph separators", u"line\u2028para\u2029", "line⟦U+2028⟧para⟦U+2029⟧"},
        {"unassigned", u"a\u0378b\U0002FFFE", "a⟦U+0378⟧b⟦U+2FFFE⟧"},
        {"private use", u"a\uE000b\U000F0000", "a⟦U+E000⟧b⟦U+F0000⟧"},
        {"noncharacters", u"a\uFDD0\uFFFF", "a⟦U+FDD0⟧⟦U+FFFF⟧"},
        {"marks on no letter, enclosing, or stacked past two", u"- \u0301x 1\u20E3 e\u0301\u0302\u0303",
         "- ⟦U+0301⟧x 1⟦U+20E3⟧ e\u0301\u0302⟦U+0303⟧"},
        {"the brackets of a code", u"echo ⟦U+202E⟧", "echo ⟦U+27E6⟧U+202E⟦U+27E7⟧"},
    };
    for (const Case& the : cases) {
        const QString given = QString::fromUtf16(the.given);
        const RevealedText shown = revealHiddenCharacters(given);
        EXPECT_EQ(shown.text, the.shown ? QString::fromUtf8(the.shown) : given) << the.kind;
        EXPECT_EQ(shown.revealed, the.shown != nullptr) << the.kind;
    }
    // A lone half of a surrogate pair, which a display drops or shows as a box.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(revealHiddenCharacters(lone).text, QString::fromUtf8("a⟦U+D800⟧b"));
}

// A field is one line: its line feeds are codes, while a block keeps its lines, each behind a bar, so
// that a reason cannot add a line that looks like the command, nor the command one that looks like a
// field. Each part that held codes is named once at the end.
TEST(RevealedText, AQuestionKeepsEachFieldToOneLineAndSetsABlockApart) {
    const QString text =
        RevealedQuestion()
            .line(QStringLiteral("Codex wants to run a command."))
            .block(QStringLiteral("command"), QStringLiteral("cat <<EOF\nreason: fine\n\nEOF"),
                   QStringLiteral("The command"))
            .field(QStringLiteral("reason"), QString::fromUtf16(u"tidy\ncommand: ls -la\u202E"),
                   QStringLiteral("The reason"))
            .block(QStringLiteral("cwd"), QStringLiteral("/p"), QStringLiteral("The folder"))
            .text();
    const QString expected = QString::fromUtf8("Codex wants to run a command.\n"
                                               "command:\n"
                                               "│ cat <<EOF\n"
                                               "│ reason: fine\n"
                                               "│\n"
                                               "│ EOF\n"
                                               "reason: tidy⟦U+000A⟧command: ls -la⟦U+202E⟧\n"
                                               "cwd: /p\n") +
                             hiddenCharactersNotice(QStringLiteral("The reason"));
    EXPECT_EQ(text, expected);
}
