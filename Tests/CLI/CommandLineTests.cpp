/*
 * Runs the command line through runCLI and compares its output, error text and exit status with
 * literal text. The help is written out in full here instead of being taken from CommandLineTexts,
 * so a wording change in the program fails until both copies agree. Help goes to standard output
 * with status 0, while an unknown command leaves standard output empty, gives its reason on
 * standard error and ends with status 1.
 */
#include "CLITestSupport.h"
#include "CommandLineTexts.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using CommandLineTest = IsolatedTest;

TEST_F(CommandLineTest, HelpPrintsSynopsisAndUsageWhateverFollows) {
    // The first line is the synopsis and the rest is the usage text alone, a split that the last
    // check of this test relies on. Adjacent literals join without a break, so "symbolic " and
    // "link, are accepted" belong to one long output line.
    const QString expected =
        "corvane [memory <command> | deliver <file-path> --context <delivery-context>]\n"
        "Corvane app usage\n"
        "\n"
        "To deliver a file requested by the user, run:\n"
        "  corvane deliver <file-path> --context <delivery-context>\n"
        "Use the delivery context supplied in the current prompt. The running bridge\n"
        "copies the file into app storage, displays an attachment in app chat, and sends\n"
        "a document to the associated Telegram conversation when connected.\n"
        "Use this command when the user needs a generated file, binary, image, or document;\n"
        "a local path in a text reply is not file delivery. Do not execute the file.\n"
        "Only your own readable regular files up to 45 MiB, named by an absolute path that is not a symbolic "
        "link, are accepted; archive directories first.\n"
        "Keep the source file until the command completes. Success confirms delivery;\n"
        "an error or timeout must not be described as successful delivery. A Telegram\n"
        "error can occur after the app has received the file; avoid automatic retries.\n"
        "Contexts belong to one running prompt and expire when it ends. Never reuse a\n"
        "context from conversation memory or guess another conversation's destination.\n"
        "Query these built-in instructions with: corvane memory usage\n";
    // The word after help makes no difference: "help memory" gives this top-level text, not the
    // memory help tested below.
    for (const QStringList& arguments :
         {QStringList{"--help"}, QStringList{"help", "memory"}, QStringList{"-h"}}) {
        const CLIRun run = runCLI(arguments);
        EXPECT_EQ(run.out, expected) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
    const CLIRun usage = runCLI({"memory", "usage", "ignored"});
    // section('\n', 1) drops everything up to the first line break, so the expected text starts at
    // "Corvane app usage" and keeps its final line break.
    EXPECT_EQ(usage.out, expected.section('\n', 1));
    EXPECT_EQ(usage.status, 0);
}

TEST_F(CommandLineTest, MemoryHelpHasTwentySixLines) {
    const QString expected =
        "CorvaneCLI memory <command> [--project <path>]\n"
        "\n"
        "Commands:\n"
        "  usage                         Show built-in app usage and file delivery instructions\n"
        "  index                         Show retrieval rules and active path tree\n"
        "  topics                        Show active paths only\n"
        "  read <path-or-id>             Read one record; --all includes history/expired\n"
        "  search [query]                Search path, content, and tags; supports --tag\n"
        "  add <path> <content>           Add a small record with optional tags/expiry\n"
        "  update <path-or-id> [content]  Refine content, tags, or expiry in place\n"
        "  supersede <path-or-id> <text>  Replace a record and retain the relationship\n"
        "  export <file>                  Export records and history to a .cvmem file\n"
        "  import <file>                  Replace memory from a compatible export\n"
        "  append <topic> <text>         Legacy topic append compatibility\n"
        "  write <topic> <text>          Replace a topic with new text\n"
        "  compact <topic> <summary>     Replace active text, preserve full text for read --full\n"
        "  delete <path-or-id>            Permanently remove one record\n"
        "  recent-topic <topic>           Promote one recent conversation topic\n"
        "  path                          Show the project memory database path\n"
        "\n"
        "Options:\n"
        "  --global                      Use global Corvane memory instead of the current project\n"
        "  --tags <a,b> / --tag <tag>    Attach or filter free-form tags\n"
        "  --expires <ISO-8601>          Set record expiry\n"
        "  --clear-expiry                Remove expiry during update\n"
        "  --all                         Include superseded and expired records\n";
    // Options without a command word still count as a request for help, and --project without its
    // path gives the same text instead of an error.
    for (const QStringList& arguments : {QStringList{"memory"}, QStringList{"memory", "--global"},
                                         QStringList{"memory", "--project"}, QStringList{"memory", "-h"}}) {
        const CLIRun run = runCLI(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected) << arguments.join(' ').toStdString();
    }
    // The text itself ends without a line break, because one at the end would make split return a
    // 27th, empty entry. The expected output above does end with one, so it is added when the text
    // is printed.
    const QStringList lines = CommandLineTexts::memoryHelp().split('\n');
    // Stops the test on a wrong count, since index 25 below needs all 26 entries.
    ASSERT_EQ(lines.size(), 26);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[19], "");
    EXPECT_EQ(lines[8], "  add <path> <content>           Add a small record with optional tags/expiry");
    EXPECT_EQ(lines[13], "  append <topic> <text>         Legacy topic append compatibility");
    EXPECT_EQ(lines[25], "  --all                         Include superseded and expired records");
}

TEST_F(CommandLineTest, UnknownMemoryWordFails) {
    // "Read" differs from the known command only in its capital letter, so matching is
    // case-sensitive. With --global in front, the command word has to be found after the option.
    for (const QString& word : {QStringLiteral("Read"), QStringLiteral("frobnicate")}) {
        const CLIRun run = runCLI({"memory", "--global", word, "x"});
        EXPECT_EQ(run.err, "Memory command failed: Unknown memory command: " + word + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
    }
}

} // namespace
