#include "Platform/RevealedText.h"

#include <gtest/gtest.h>

using namespace corvane;

// Every character a display would hide, act on or reorder is written as its code; nothing is dropped,
// and what a display shows as it is stays as it is.
TEST(RevealedText, WritesOutWhatADisplayWouldHideAndKeepsTheRest) {
    struct Case {
        const char16_t* given;
        const char* shown;
        bool revealed;
    };
    const Case cases[] = {
        {u"ls -la", "ls -la", false},
        {u"printf 'é 日本 🙂'\tx\ny", "printf 'é 日本 🙂'\tx\ny", false},
        {u"a\u009d0;title\u0007b", R"(a\u009d0;title\u0007b)", true},
        {u"a\u009b2Jb\u0085", R"(a\u009b2Jb\u0085)", true},
        {u"a\x1b]0;t\x1b\\b\x1b[2Kc", R"(a\u001b]0;t\u001b\b\u001b[2Kc)", true},
        {u"a\rb\x08\x7f\x01", R"(a\u000db\u0008\u007f\u0001)", true},
        {u"rm \u202Egnp.sh \u2066x\u2069 \u200E\u200F\u061C",
         R"(rm \u202egnp.sh \u2066x\u2069 \u200e\u200f\u061c)", true},
        {u"a\u202A\u202B\u202C\u202D\u2067\u2068b", R"(a\u202a\u202b\u202c\u202d\u2067\u2068b)", true},
        {u"zero\u200B\u200C\u200D\u2060\uFEFFwidth\u00AD", R"(zero\u200b\u200c\u200d\u2060\ufeffwidth\u00ad)",
         true},
        {u"line\u2028para\u2029", R"(line\u2028para\u2029)", true},
        {u"blank\u3164\u115F", R"(blank\u3164\u115f)", true},
        {u"tag\U000E0041\U000E007F", R"(tag\U000e0041\U000e007f)", true},
    };
    for (const Case& the : cases) {
        const RevealedText shown = revealHiddenCharacters(QString::fromUtf16(the.given));
        EXPECT_EQ(shown.text, QString::fromUtf8(the.shown)) << the.shown;
        EXPECT_EQ(shown.revealed, the.revealed) << the.shown;
    }
    // A lone half of a surrogate pair, which a display drops or shows as a box.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(revealHiddenCharacters(lone).text, QStringLiteral(R"(a\ud800b)"));
}
