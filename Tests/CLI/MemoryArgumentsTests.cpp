/*
 * Checks, table by table, how the memory commands take their options and text out of an argument
 * list. The take and resolve functions edit the list they are given, so each row runs on a copy
 * and, for projects and tags, the leftover words are compared as well as the result. Text
 * arguments are checked through a console built from lambdas, so no real terminal or pipe is
 * needed.
 */
#include "Lean/LeanConsole.h"
#include "Lean/LeanMemoryArguments.h"
#include "MemoryCore/MemoryTime.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;
namespace MemoryArguments = corvane::lean::MemoryArguments;
using Arguments = MemoryArguments::Arguments;

namespace {

std::string joined(const Arguments& arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += argument + ' ';
    return text;
}

// Standard input that is a terminal unless `input` is given.
LeanConsole consoleWith(std::optional<std::string> input) {
    // The members are filled by position: the third lambda says whether input is a terminal, the
    // fourth returns the input. An empty string therefore still counts as piped; only nullopt
    // means a terminal. Both lambdas hold their own copy of `input`, so the console may outlive
    // this call.
    return LeanConsole{
        [](std::string_view) {},
        [](std::string_view) {},
        [input] { return !input.has_value(); },
        [input] { return input.value_or(""); },
        [](std::string_view) {},
        {},
        {},
    };
}

TEST(MemoryArguments, ProjectSelection) {
    struct Case {
        Arguments arguments;
        std::string project;
        Arguments rest;
    };
    // The last `--project` wins, and one without a value is dropped, leaving the current folder.
    // With `--global`, only that flag is removed: `--project /p` stays among the remaining words.
    const std::vector<Case> cases = {
        {{"read", "a"}, "/cwd", {"read", "a"}},
        {{"--project", "/p1", "read", "--project", "/p2", "a"}, "/p2", {"read", "a"}},
        {{"add", "a", "--project"}, "/cwd", {"add", "a"}},
        {{"add", "--project", "/p", "a", "--global", "x"},
         "/corvane-global-memory",
         {"add", "--project", "/p", "a", "x"}},
    };
    for (const Case& c : cases) {
        Arguments arguments = c.arguments;
        EXPECT_EQ(MemoryArguments::resolveProjectPath(arguments, "/cwd"), c.project) << joined(c.arguments);
        EXPECT_EQ(arguments, c.rest) << joined(c.arguments);
    }
}

TEST(MemoryArguments, TagValues) {
    struct Case {
        Arguments arguments;
        std::vector<std::string> tags;
        bool given;
        Arguments rest;
    };
    // Values are split at commas and empty pieces dropped, so "x,,y" followed by "z" gives x, y,
    // z. `given` tells an option that named no tags from one that was absent. Unlike `--project`,
    // a last `--tags` without a value stays in the list.
    const std::vector<Case> cases = {
        {{"a", "b"}, {}, false, {"a", "b"}},
        {{"--tags", "x,,y", "a", "--tag", "z"}, {"x", "y", "z"}, true, {"a"}},
        {{"a", "--tags", ""}, {}, true, {"a"}},
        {{"a", "--tags", ",,"}, {}, true, {"a"}},
        {{"a", "--tag", "x", "--tags"}, {"x"}, true, {"a", "--tags"}},
    };
    for (const Case& c : cases) {
        Arguments arguments = c.arguments;
        const auto values = MemoryArguments::takeTagValues(arguments);
        EXPECT_EQ(values.tags, c.tags) << joined(c.arguments);
        EXPECT_EQ(values.given, c.given) << joined(c.arguments);
        EXPECT_EQ(arguments, c.rest) << joined(c.arguments);
    }
}

TEST(MemoryArguments, Expiry) {
    const std::string error = "--expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z";
    const std::string unstorable =
        "--expires must fall in the years 1 to 9999 in UTC, for example 2026-09-30T00:00:00Z";
    struct Case {
        Arguments arguments;
        std::optional<std::string> utc; // expected date in UTC, or nothing
        bool fails;
        // Points at one of the strings above, which must outlive the table; null selects `error`.
        const std::string* failure = nullptr; // the error when not `error`
    };
    // Offsets are applied before the year is checked: 23:30 at -01:00 on the last day of 9999 is
    // 00:30 UTC in year 10000, and midnight at +01:00 on the first day of year 1 falls in year 0.
    // Hour 24 gets the format message instead.
    const std::vector<Case> cases = {
        {{"a"}, std::nullopt, false},
        {{"a", "--expires"}, std::nullopt, false},
        {{"--expires", "2026-09-30T00:00:00Z", "a"}, "2026-09-30T00:00:00Z", false},
        {{"--expires", "2026-09-30T02:00:00+02:00"}, "2026-09-30T00:00:00Z", false},
        {{"--expires", "2026-09-30"}, std::nullopt, true},
        {{"--expires", "2026-09-30T00:00:00"}, std::nullopt, true},
        {{"--expires", "2026-02-30T00:00:00Z"}, std::nullopt, true},
        // Dates whose UTC form no row can hold.
        {{"--expires", "9999-12-31T23:30:00-01:00"}, std::nullopt, true, &unstorable},
        {{"--expires", "9999-12-31T24:00:00Z"}, std::nullopt, true},
        {{"--expires", "0001-01-01T00:00:00+01:00"}, std::nullopt, true, &unstorable},
        {{"--expires", "9999-12-31T23:59:59Z"}, "9999-12-31T23:59:59Z", false},
    };
    for (const Case& c : cases) {
        Arguments arguments = c.arguments;
        const auto expiry = MemoryArguments::takeExpiry(arguments);
        if (c.fails) {
            ASSERT_FALSE(expiry.has_value()) << joined(c.arguments);
            EXPECT_EQ(expiry.error().description(), c.failure ? *c.failure : error) << joined(c.arguments);
            continue;
        }
        // The outer value says parsing succeeded, the inner one whether a date was given; the
        // outer must be asserted before it is dereferenced below.
        ASSERT_TRUE(expiry.has_value()) << joined(c.arguments);
        EXPECT_EQ(expiry->has_value(), c.utc.has_value());
        if (c.utc && *expiry) {
            EXPECT_EQ(memorycore::memoryDateText(**expiry), *c.utc);
        }
    }
}

TEST(MemoryArguments, TextComesFromArgumentsElseFromPipedInput) {
    const std::string usage = "CorvaneCLI memory add <path> <content>";
    LeanConsole terminal = consoleWith(std::nullopt);
    // Words are joined with one space and keep their own, so " x " and "y" have two spaces between
    // them.
    EXPECT_EQ(MemoryArguments::keyAndText({"a", " x ", "y"}, usage, terminal)->text(), " x  y");
    EXPECT_EQ(MemoryArguments::keyAndText({"a"}, usage, terminal).error().description(), "Usage: " + usage);
    EXPECT_EQ(MemoryArguments::keyAndText({}, usage, terminal).error().description(), "Usage: " + usage);
    EXPECT_EQ(MemoryArguments::textArgument({" "}, usage, terminal).error().description(), "Usage: " + usage);
    EXPECT_EQ(MemoryArguments::keyAndOptionalText({"a"}, usage, terminal)->text(), "");

    LeanConsole pipe = consoleWith("  piped\ntext \n");
    // Only this call keeps the piped text exactly; the next two trim its ends but keep the inner
    // line break.
    EXPECT_EQ(MemoryArguments::keyAndText({"a"}, usage, pipe)->text(), "  piped\ntext \n");
    EXPECT_EQ(MemoryArguments::keyAndOptionalText({"a"}, usage, pipe)->text(), "piped\ntext");
    EXPECT_EQ(*MemoryArguments::textArgument({}, usage, pipe), "piped\ntext");
    // The byte 0xff cannot occur in UTF-8; such input yields empty text, not an error.
    LeanConsole broken = consoleWith("\xff\xfe broken");
    EXPECT_EQ(MemoryArguments::keyAndText({"a"}, usage, broken)->text(), "");
    LeanConsole blank = consoleWith(" \n");
    EXPECT_EQ(MemoryArguments::textArgument({}, usage, blank).error().description(), "Usage: " + usage);
}

} // namespace
