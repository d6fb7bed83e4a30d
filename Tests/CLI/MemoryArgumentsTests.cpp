#include "CLITestSupport.h"
#include "MemoryArguments.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

TEST(MemoryArguments, ProjectSelection) {
    struct Case {
        QStringList arguments;
        QString project;
        QStringList rest;
    };
    const std::vector<Case> cases = {
        {{"read", "a"}, "/cwd", {"read", "a"}},
        {{"--project", "/p1", "read", "--project", "/p2", "a"}, "/p2", {"read", "a"}},
        {{"add", "a", "--project"}, "/cwd", {"add", "a"}},
        {{"add", "--project", "/p", "a", "--global", "x"},
         "/corvane-global-memory",
         {"add", "--project", "/p", "a", "x"}},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.arguments;
        EXPECT_EQ(MemoryArguments::resolveProjectPath(arguments, "/cwd"), c.project)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(arguments, c.rest) << c.arguments.join(' ').toStdString();
    }
}

TEST(MemoryArguments, TagValues) {
    struct Case {
        QStringList arguments;
        QStringList tags;
        bool given;
        QStringList rest;
    };
    const std::vector<Case> cases = {
        {{"a", "b"}, {}, false, {"a", "b"}},
        {{"--tags", "x,,y", "a", "--tag", "z"}, {"x", "y", "z"}, true, {"a"}},
        {{"a", "--tags", ""}, {}, true, {"a"}},
        {{"a", "--tags", ",,"}, {}, true, {"a"}},
        {{"a", "--tag", "x", "--tags"}, {"x"}, true, {"a", "--tags"}},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.arguments;
        const auto values = MemoryArguments::takeTagValues(arguments);
        EXPECT_EQ(values.tags, c.tags) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(values.given, c.given) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(arguments, c.rest) << c.arguments.join(' ').toStdString();
    }
}

TEST(MemoryArguments, Expiry) {
    const QString error = "--expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z";
    struct Case {
        QStringList arguments;
        std::optional<QString> utc; // expected date in UTC, or nothing
        bool fails;
    };
    const std::vector<Case> cases = {
        {{"a"}, std::nullopt, false},
        {{"a", "--expires"}, std::nullopt, false},
        {{"--expires", "2026-09-30T00:00:00Z", "a"}, "2026-09-30T00:00:00Z", false},
        {{"--expires", "2026-09-30T02:00:00+02:00"}, "2026-09-30T00:00:00Z", false},
        {{"--expires", "2026-09-30"}, std::nullopt, true},
        {{"--expires", "2026-09-30T00:00:00"}, std::nullopt, true},
        {{"--expires", "2026-02-30T00:00:00Z"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.arguments;
        const auto expiry = MemoryArguments::takeExpiry(arguments);
        if (c.fails) {
            ASSERT_FALSE(expiry.has_value()) << c.arguments.join(' ').toStdString();
            EXPECT_EQ(expiry.error().description(), error);
            continue;
        }
        ASSERT_TRUE(expiry.has_value()) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(expiry->has_value(), c.utc.has_value());
        if (c.utc && *expiry) {
            EXPECT_EQ((*expiry)->toUTC().toString(Qt::ISODate), *c.utc);
        }
    }
}

TEST(MemoryArguments, TextComesFromArgumentsElseFromPipedInput) {
    const QString usage = "CorvaneCLI memory add <path> <content>";
    RecordingConsole terminal;
    EXPECT_EQ(MemoryArguments::keyAndText({"a", " x ", "y"}, usage, terminal.console)->text, " x  y");
    EXPECT_EQ(MemoryArguments::keyAndText({"a"}, usage, terminal.console).error().description(),
              "Usage: " + usage);
    EXPECT_EQ(MemoryArguments::keyAndText({}, usage, terminal.console).error().description(),
              "Usage: " + usage);
    EXPECT_EQ(MemoryArguments::textArgument({" "}, usage, terminal.console).error().description(),
              "Usage: " + usage);
    EXPECT_FALSE(MemoryArguments::keyAndOptionalText({"a"}, usage, terminal.console)->text.has_value());

    RecordingConsole pipe;
    pipe.terminal = false;
    pipe.input = "  piped\ntext \n";
    EXPECT_EQ(MemoryArguments::keyAndText({"a"}, usage, pipe.console)->text, "  piped\ntext \n");
    EXPECT_EQ(MemoryArguments::keyAndOptionalText({"a"}, usage, pipe.console)->text, "piped\ntext");
    EXPECT_EQ(*MemoryArguments::textArgument({}, usage, pipe.console), "piped\ntext");
    pipe.input = "\xff\xfe broken";
    EXPECT_EQ(MemoryArguments::keyAndText({"a"}, usage, pipe.console)->text, "");
    pipe.input = " \n";
    EXPECT_EQ(MemoryArguments::textArgument({}, usage, pipe.console).error().description(),
              "Usage: " + usage);
}

} // namespace
