/*
 * Checks how the help and version output of a command line tool becomes lists of choices and a
 * version string, first on literal text through the two parse functions, then through processes
 * that really run. The process tests write a shell script into the isolated test root, hand its
 * path to ClaudeProbes through a callback and wait for each answer with awaitTask. The script adds
 * a line to a shared file at every run, so a cached answer shows as a count that does not grow.
 */
#include "Claude/ClaudeProbes.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::awaitTask;

namespace {

// The search starts at the option's first mention and takes the next parenthesised group, even
// when that group stands on a later line and belongs to another option. An inner pair of
// parentheses does not end the group, and a group that never closes gives an empty list.
TEST(ClaudeProbes, OptionChoicesFromTheHelp) {
    const struct {
        const char* name;
        const char* help;
        QStringList effort;
    } cases[] = {
        {"one line",
         R"(  --effort <level>  Effort level (choices: "low", "medium", "high"))",
         {"low", "medium", "high"}},
        {"wrapped",
         "  --effort <level>  Effort level (choices: \"low\",\n    \"medium\", \"high\")",
         {"low", "medium", "high"}},
        {"nested parentheses", R"h(--effort x (choices: "a", "b (x)"))h", {"a", "b (x)"}},
        {"the next group when the option has none",
         "--effort <level>  level\n--model <m> (default: sonnet)",
         {"default: sonnet"}},
        {"no parenthesis after the option", "--effort <level> level", {}},
        {"unclosed", "--effort (a, b", {}},
        {"missing option", "--model (a)", {}},
        {"first mention wins",
         "--verbose  also see --effort (x, y)\n--effort <l> (choices: \"low\")",
         {"x", "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseOptionChoices("--effort", c.help), c.effort) << c.name;
}

TEST(ClaudeProbes, VersionExtraction) {
    EXPECT_EQ(parseClaudeVersion("2.1.346 (Claude Code)\n"), "2.1.346");
    EXPECT_EQ(parseClaudeVersion("\n\n 1.0.0-beta.2 build\n\n"), "1.0.0-beta.2");
    // The 2 is skipped because it is joined to the v, so matching starts after the first dot. The
    // result also shows that two number parts are enough.
    EXPECT_EQ(parseClaudeVersion("v2.0.1"), "0.1") << "a letter before the number is part of the word";
    EXPECT_EQ(parseClaudeVersion("  unknown build  "), std::nullopt);
    EXPECT_EQ(parseClaudeVersion("Claude Code (nightly build)\n"), std::nullopt);
    EXPECT_EQ(parseClaudeVersion(" \n"), std::nullopt);
}

class ClaudeProbesTest : public test::IsolatedTest {
protected:
    // A CLI that counts its runs and answers with the given help and version.
    QString fakeCLI(const QString& versionLine, int versionStatus) {
        // A second call in the same test overwrites the script at this path, while the runs file
        // keeps growing.
        const QString path = env.root() + "/claude";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // COLUMNS is echoed after the closing parenthesis, so its value cannot change the parsed
        // choices. The help branch exits with 0 whatever versionStatus is; only the version answer
        // can fail. The version line sits inside single quotes in the script, so it must not
        // contain one.
        file.write(QStringLiteral("#!/bin/sh\necho run >> '%1/runs'\n"
                                  "if [ \"$1\" = --help ]; then echo \"  --effort <l> (choices: \\\"low\\\", "
                                  "\\\"high\\\") $COLUMNS\"; "
                                  "echo '  --permission-mode <m> (choices: \"plan\")'; exit 0; fi\n"
                                  "echo '%2'; exit %3\n")
                       .arg(env.root(), versionLine, QString::number(versionStatus))
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Each run appends one newline, so counting newlines counts processes. Before the first run
    // there is no file and the count is 0.
    int runs() {
        QFile file(env.root() + "/runs");
        file.open(QIODevice::ReadOnly);
        return file.readAll().count('\n');
    }
};

TEST_F(ClaudeProbesTest, AnswersAreAskedOnceAndAFailedVersionIsAskedAgain) {
    const QString cli = fakeCLI("2.1.0 (Claude Code)", 0);
    ClaudeProbes probes([cli] { return cli; });
    const auto capabilities = awaitTask(probes.capabilities());
    EXPECT_EQ(capabilities->effortChoices, QStringList({"low", "high"}));
    EXPECT_EQ(capabilities->permissionModeChoices, QStringList({"plan"}));
    awaitTask(probes.capabilities());
    EXPECT_EQ(awaitTask(probes.version()), std::optional<QString>("2.1.0"));
    awaitTask(probes.version());
    // One run for the help and one for the version; the two repeated questions add none.
    EXPECT_EQ(runs(), 2);

    const QString failing = fakeCLI("9.9.9", 1);
    ClaudeProbes failed([failing] { return failing; });
    // The outer optional is filled and the inner one empty: the probe did answer, and the answer
    // is that no version was found.
    EXPECT_EQ(awaitTask(failed.version()), std::make_optional(std::optional<QString>()));
    awaitTask(failed.version());
    EXPECT_EQ(runs(), 4) << "nothing found is not kept";
}

TEST_F(ClaudeProbesTest, WithoutTheCLIBothAreEmpty) {
    // Keeps a CLI installed on the test machine from being found through PATH.
    env.setVariable("PATH", QFile::encodeName(env.root() + "/empty"));
    ClaudeProbes probes([] { return QString(); });
    EXPECT_EQ(awaitTask(probes.capabilities()), ClaudeCapabilities());
    EXPECT_EQ(awaitTask(probes.version()), std::make_optional(std::optional<QString>()));
}

} // namespace
