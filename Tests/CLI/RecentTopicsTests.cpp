#include "CLITestSupport.h"
#include "RecentTopics.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(RecentTopics, NormalisesOneTopicLine) {
    const QString long140 = QString(139, 'x') + "y";
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    struct Case {
        QString text;
        QString topic;
    };
    const std::vector<Case> cases = {
        {"\n  \nfirst line\nsecond line", "first line"},
        {"##   Fix   the\tbuild **", "Fix the build"},
        {"> - `quoted`", "quoted"},
        {"###", "###"},
        {"#  #\t#", "# # #"},
        {"   ", ""},
        {long140, long140},
        {long140 + "z", QString(137, 'x') + "..."},
        {QString(135, 'a') + " " + family.repeated(10), QString(135, 'a') + " " + family + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentTopics::normalizedTopic(c.text), c.topic) << c.text.toStdString();
}

TEST(RecentTopics, ReadsHandEditedListsAndWritesAtMostFour) {
    const QString stored = "3. gamma\n\n  alpha  \n1.beta\n 10.  delta\nepsilon";
    const QStringList parsed = RecentTopics::parse(stored);
    EXPECT_EQ(parsed, (QStringList{"gamma", "alpha", "beta", "delta", "epsilon"}));
    EXPECT_EQ(RecentTopics::format(parsed), "1. gamma\n2. alpha\n3. beta\n4. delta");
    EXPECT_TRUE(RecentTopics::parse(std::nullopt).isEmpty());
}

// Lists written before keep reading the same: every Unicode line break and space counts (U+180E among
// them), a zero-width space does not, and numbering may use the decimal digits of any script.
TEST(RecentTopics, ReadsUnicodeBreaksSpacesAndDigitsAsBefore) {
    const QString text = QString::fromUtf8("\u2028\u0085 \r\n ##\u180Etopic\u00A0\u3000 one\u200Bx\rnext");
    EXPECT_EQ(RecentTopics::normalizedTopic(text), QString::fromUtf8("topic one\u200Bx"));

    const QString stored =
        QString::fromUtf8("\u0661\u0662. arabic\u2029\U0001D7D9.math\r\r\uFF11.\u180E wide\n"
                          "1) kept\v 2 . spaced\f\u180E3.\u180Ex");
    EXPECT_EQ(RecentTopics::parse(stored),
              (QStringList{"arabic", "math", "wide", "1) kept", "2 . spaced", "x"}));
}

TEST(RecentTopics, PromotionMovesAnExistingTopicIgnoringCase) {
    EXPECT_EQ(RecentTopics::promoted("Beta", {"alpha", "BETA", "gamma", "alpha"}),
              (QStringList{"Beta", "alpha", "gamma", "alpha"}));
    EXPECT_EQ(RecentTopics::promoted("new", {"a", "b", "c", "d"}), (QStringList{"new", "a", "b", "c"}));
}

} // namespace
