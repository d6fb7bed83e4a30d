/*
 * Runs two text rules of the memory code against tables of inputs and outcomes. The first test
 * puts a line between two others and checks whether removing a path from the index takes that line
 * out. The second sends one expiry text both through the command line option and through a small
 * export, so a date rule changed in only one of the two readers fails here. Both loops print the
 * row's text when a check fails, which tells the rows apart.
 */
#include "Lean/LeanMemoryArguments.h"
#include "Lean/LeanRecordOperations.h"
#include "MemoryCore/MemoryImport.h"
#include "MemoryCore/MemoryTime.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// A list line goes only when its path does not go on: a letter or digit of any script continues it, a
// character beyond the basic plane, punctuation or white space does not. A quoted path goes anywhere.
TEST(LeanTextRulesTest, IndexLinesGoExactlyForThePathRemoved) {
    struct Case {
        // Stands as the middle line of a three-line index, so it must not hold a line break
        // itself.
        std::string line;
        bool kept;
    };
    // The near misses matter most. U+20000 is a letter, yet the line goes because it lies beyond
    // the basic plane. A quoted path goes even between letters, as in the x and y row, but the
    // quotes must hold the whole path, so a quoted notes/ab stays. Without the space after the
    // dash, or with a star, the line is not a list line and stays.
    const std::vector<Case> cases = {
        {"- notes/a", false},
        {"  \t- notes/a  ", false},
        {"- notes/a: first", false},
        {"- notes/a.", false},
        {"- notes/a 한", false},
        {"- notes/a\U0001F389", false},
        {"- notes/a\U00020000", false},
        {"see `notes/a` here", false},
        {"x`notes/a`y `notes/b`", false},
        {"- notes/ab", true},
        {"- notes/a/b", true},
        {"- notes/a-b", true},
        {"- notes/a_b", true},
        {"- notes/a\u00E9", true},
        {"- notes/a\u0663", true},
        {"- notes/a2", true},
        {"-notes/a", true},
        {"* notes/a", true},
        {"notes/a", true},
        {"`notes/ab`", true},
    };
    for (const Case& c : cases) {
        // A removed line takes one line break with it, so "first" and "last" end up adjacent with
        // no blank line between them.
        const std::string index = "first\n" + c.line + "\nlast";
        EXPECT_EQ(lean::MemoryRecordOperations::removingIndexLines(index, "notes/a"),
                  c.kept ? index : "first\nlast")
            << c.line;
    }
    // A lone line leaves nothing. With empty lines around it, the two that remain are joined by a
    // single break.
    EXPECT_EQ(lean::MemoryRecordOperations::removingIndexLines("- notes/a", "notes/a"), "");
    EXPECT_EQ(lean::MemoryRecordOperations::removingIndexLines("\n- notes/a\n", "notes/a"), "\n");
}

// An expiry the option takes is one an import takes from a record, and the same moment; what one refuses,
// the other does.
TEST(LeanTextRulesTest, TheExpiryOptionAndTheImportReadOneDateRule) {
    struct Case {
        std::string text;
        // The same moment written in UTC, or nullopt when the text must be refused.
        std::optional<std::string> utc;
    };
    // An offset is subtracted to reach UTC: midnight on the 30th at +23:59 is 00:01 on the 29th.
    const std::vector<Case> cases = {
        {"2026-09-30T00:00:00Z", "2026-09-30T00:00:00Z"},
        {"2026-09-30T00:00:00+02:00", "2026-09-29T22:00:00Z"},
        {"2026-09-30T00:00:00+0200", "2026-09-29T22:00:00Z"},
        {"2026-09-30T00:00:00-00:00", "2026-09-30T00:00:00Z"},
        {"2026-09-30T24:00:00Z", std::nullopt},
        {"2026-12-31T24:00:00+05:00", std::nullopt},
        {"2026-09-30T24:00:01Z", std::nullopt},
        {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
        {"2026-02-29T12:00:00Z", std::nullopt},
        {"2026-09-30T23:59:60Z", std::nullopt},
        {"2026-09-30T00:00:00+23:59", "2026-09-29T00:01:00Z"},
        {"2026-09-30T00:00:00+24:00", std::nullopt},
        {"2026-09-30T00:00:00+05:60", std::nullopt},
        {"2026-09-30T00:00:00.5Z", std::nullopt},
        {"2026-09-30T00:00:00", std::nullopt},
        {"2026-09-30 00:00:00Z", std::nullopt},
        {"2026-09-30T00:00:00z", std::nullopt},
        {"2026-09-30T00:00:00Z\n", std::nullopt},
        {" 2026-09-30T00:00:00Z", std::nullopt},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"\u0662\u0660\u0662\u0666-09-30T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    // The text goes in unescaped, so a row with a quote or backslash would change the JSON around
    // it. All other fields stay fixed, leaving the expiry to decide the outcome.
    const auto exportWithExpiry = [](const std::string& text) {
        return R"({"format":"corvane-memory-export","version":1,"exportedAt":"2026-01-01T00:00:00Z",)"
               R"("index":"","topics":{},"records":[{"id":"a","path":"notes/a","content":"x","tags":[],)"
               R"("status":"active","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z",)"
               R"("isCompacted":false,"expiresAt":")" +
               text + R"("}]})";
    };
    for (const Case& c : cases) {
        lean::MemoryArguments::Arguments arguments{"--expires", c.text};
        const auto option = lean::MemoryArguments::takeExpiry(arguments);
        ASSERT_TRUE(option.has_value() || !c.utc) << c.text;
        // The outer optional layer tells whether the option was read, the inner one whether it
        // gave a date. Either one empty counts as nullopt here.
        EXPECT_EQ(option && *option ? std::optional(memorycore::memoryDateText(**option)) : std::nullopt,
                  c.utc)
            << c.text;
        const std::string file = exportWithExpiry(c.text);
        EXPECT_EQ(memorycore::checkExport(memorycore::memoryBytes(file)).has_value(), c.utc.has_value())
            << c.text;
    }
}

} // namespace
