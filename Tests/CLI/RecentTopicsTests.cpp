/*
 * Checks how free text is reduced to one topic line, how a stored list is parsed and numbered
 * again, and how a topic moves to the front. All of it works on plain strings and vectors. Parsing
 * keeps every entry it finds, while formatting and promotion hold the list to four.
 */
#include "Lean/LeanRecentTopics.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace RecentTopics = corvane::lean::RecentTopics;
using Topics = std::vector<std::string>;

namespace {

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST(RecentTopics, NormalisesOneTopicLine) {
    const std::string long140 = std::string(139, 'x') + "y";
    // Three emoji joined by zero-width joiners, which display as one character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        std::string text;
        std::string topic;
    };
    // Up to 140 characters pass unchanged; longer text keeps 137 and gains "...". In the last case
    // 135 letters, a space and one whole family make 137, so a joined emoji counts once and is
    // never split.
    const std::vector<Case> cases = {
        {"\n  \nfirst line\nsecond line", "first line"},
        {"##   Fix   the\tbuild **", "Fix the build"},
        {"> - `quoted`", "quoted"},
        {"###", "###"},
        {"#  #\t#", "# # #"},
        {"   ", ""},
        {long140, long140},
        {long140 + "z", std::string(137, 'x') + "..."},
        {std::string(135, 'a') + " " + repeated(family, 10), std::string(135, 'a') + " " + family + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentTopics::normalizedTopic(c.text), c.topic) << c.text;
}

TEST(RecentTopics, ReadsHandEditedListsAndWritesAtMostFour) {
    const std::string stored = "3. gamma\n\n  alpha  \n1.beta\n 10.  delta\nepsilon";
    const Topics parsed = RecentTopics::parse(stored);
    EXPECT_EQ(parsed, (Topics{"gamma", "alpha", "beta", "delta", "epsilon"}));
    EXPECT_EQ(RecentTopics::format(parsed), "1. gamma\n2. alpha\n3. beta\n4. delta");
    EXPECT_TRUE(RecentTopics::parse(std::nullopt).empty());
}

// Lists written before keep reading the same: every Unicode line break and space counts (U+180E among
// them), a zero-width space does not, and numbering may use the decimal digits of any script.
TEST(RecentTopics, ReadsUnicodeBreaksSpacesAndDigitsAsBefore) {
    const std::string text = "\u2028\u0085 \r\n ##\u180Etopic\u00A0\u3000 one\u200Bx\rnext";
    EXPECT_EQ(RecentTopics::normalizedTopic(text), "topic one\u200Bx");

    // Only digits directly followed by a dot are numbering, so "1) kept" and "2 . spaced" stay
    // whole.
    const std::string stored = "\u0661\u0662. arabic\u2029\U0001D7D9.math\r\r\uFF11.\u180E wide\n"
                               "1) kept\v 2 . spaced\f\u180E3.\u180Ex";
    EXPECT_EQ(RecentTopics::parse(stored), (Topics{"arabic", "math", "wide", "1) kept", "2 . spaced", "x"}));
}

TEST(RecentTopics, PromotionMovesAnExistingTopicIgnoringCase) {
    // Only entries equal to the promoted topic are removed; the repeated "alpha" stays.
    EXPECT_EQ(RecentTopics::promoted("Beta", {"alpha", "BETA", "gamma", "alpha"}),
              (Topics{"Beta", "alpha", "gamma", "alpha"}));
    EXPECT_EQ(RecentTopics::promoted("new", {"a", "b", "c", "d"}), (Topics{"new", "a", "b", "c"}));
    // Case folding beyond ASCII: the sharp s and its capital, accented capitals.
    EXPECT_EQ(RecentTopics::promoted("ÉTÉ", {"été", "x"}), (Topics{"ÉTÉ", "x"}));
}

} // namespace
