#include "Lean/LeanMemoryArguments.h"
#include "Lean/LeanRecentTopics.h"
#include "Lean/LeanRecordOperations.h"
#include "MemoryArguments.h"
#include "MemoryCore/MemoryTime.h"
#include "MemoryRecordOperations.h"
#include "RecentTopics.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace corvane;

namespace {

QString qt(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

std::vector<std::string> utf8(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& text : list)
        result.push_back(utf8(text));
    return result;
}

QStringList qt(const std::vector<std::string>& list) {
    QStringList result;
    for (const std::string& text : list)
        result << qt(text);
    return result;
}

// Pieces the text rules treat apart: every kind of white space and line break, the Markdown marks, digits
// of several scripts, letters that change under case folding, combining marks and emoji sequences (one
// character each), and characters beyond the basic plane.
const std::vector<std::string> pieces = {
    " ",
    "  ",
    "\t",
    "\n",
    "\r\n",
    "\r",
    "\v",
    "\f",
    "\xC2\x85",
    "\u2028",
    "\u2029",
    "\u180E",
    "\u00A0",
    "\u3000",
    "\u200B",
    "#",
    "*",
    "`",
    ">",
    "-",
    ".",
    "1",
    "12",
    "\u0663",
    "\u0967",
    "\U0001D7CE",
    "a",
    "B",
    "topic",
    "SECOND",
    "e\u0301",
    "\u00C9",
    "\u00DF",
    "\u0130",
    "\u01C4",
    "한",
    "\U0001F389",
    "\U0001F468\u200D\U0001F469\u200D\U0001F467",
    "\U0001F1F0\U0001F1F7",
    "\U00020000",
};

std::string randomText(std::mt19937& random, int maximumPieces) {
    std::uniform_int_distribution<int> count(0, maximumPieces);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string text;
    for (int i = count(random); i > 0; --i)
        text += pieces[pick(random)];
    return text;
}

// A topic long enough to be shortened, cut where a character of several code points could be split.
std::string longText(std::mt19937& random) {
    std::string text;
    while (text.size() < 600)
        text += randomText(random, 8);
    return text;
}

TEST(LeanTextRulesTest, RecentTopicRulesMatchTheFullProgramOnRandomText) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = round % 10 == 0 ? longText(random) : randomText(random, 12);
        SCOPED_TRACE(text);
        EXPECT_EQ(lean::RecentTopics::normalizedTopic(text), utf8(RecentTopics::normalizedTopic(qt(text))));
        EXPECT_EQ(lean::RecentTopics::shortenedTopicLine(text),
                  utf8(RecentTopics::shortenedTopicLine(qt(text))));
        EXPECT_EQ(lean::RecentTopics::parse(text), utf8(RecentTopics::parse(qt(text))));

        std::vector<std::string> old;
        for (int i = round % 6; i > 0; --i)
            old.push_back(randomText(random, 3));
        const std::string topic = randomText(random, 3);
        EXPECT_EQ(lean::RecentTopics::promoted(topic, old), utf8(RecentTopics::promoted(qt(topic), qt(old))));
        EXPECT_EQ(lean::RecentTopics::format(old), utf8(RecentTopics::format(qt(old))));
    }
}

TEST(LeanTextRulesTest, IndexLinesGoExactlyWhenTheFullProgramDropsThem) {
    const std::vector<std::string> lineParts = {
        "- notes/a", "`notes/a`", "notes/a", " ", "\t", "b", "\u00E9", "\U00020000", "\U0001F389",
        "/",         "-",         "_",       ".", ":",  "2", "\u0663", "",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, lineParts.size() - 1);
    std::uniform_int_distribution<int> count(0, 4);
    for (int round = 0; round < 2000; ++round) {
        std::string index;
        for (int line = count(random); line >= 0; --line) {
            for (int part = count(random); part >= 0; --part)
                index += lineParts[pick(random)];
            if (line > 0)
                index += '\n';
        }
        SCOPED_TRACE(index);
        EXPECT_EQ(lean::MemoryRecordOperations::removingIndexLines(index, "notes/a"),
                  utf8(MemoryRecordOperations::removingIndexLines(qt(index), "notes/a")));
    }
}

TEST(LeanTextRulesTest, ExpiryDatesReadAsTheFullProgramReadsThem) {
    const std::vector<std::string> dates = {
        "2026-09-30T00:00:00Z",      "2026-09-30T00:00:00+02:00", "2026-09-30T00:00:00-00:00",
        "2026-09-30T24:00:00Z",      "2026-12-31T24:00:00+05:00", "2026-09-30T24:00:01Z",
        "2026-02-29T24:00:00Z",      "2024-02-29T12:00:00Z",      "2026-02-29T12:00:00Z",
        "2026-09-30T23:59:60Z",      "2026-09-30T00:00:00+23:59", "2026-09-30T00:00:00+24:00",
        "2026-09-30T00:00:00+05:60", "2026-09-30T00:00:00+0200",  "2026-09-30T00:00:00.5Z",
        "2026-09-30T00:00:00",       "2026-09-30 00:00:00Z",      "2026-09-30T00:00:00z",
        "2026-09-30T00:00:00Z\n",    " 2026-09-30T00:00:00Z",     "0000-01-01T00:00:00Z",
        "0001-01-01T00:00:00Z",      "9999-12-31T23:59:59Z",      "\u0662\u0660\u0662\u0666-09-30T00:00:00Z",
        "2026-13-01T00:00:00Z",      "2026-00-10T00:00:00Z",      "",
    };
    for (const std::string& date : dates) {
        SCOPED_TRACE(date);
        const auto expected = MemoryArguments::parseInternetDateTime(qt(date));
        const auto actual = lean::MemoryArguments::parseInternetDateTime(date);
        ASSERT_EQ(actual.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(actual->time_since_epoch().count(), expected->toMSecsSinceEpoch());
        }
    }
}

} // namespace
