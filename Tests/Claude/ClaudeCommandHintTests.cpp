/*
 * Checks the hint added to a reply that tells the user to run one of Claude Code's own slash
 * commands, which work only inside its terminal program. Texts with paths or a mere mention must
 * come back unchanged, as must an empty one.
 */
#include "Claude/ClaudeCommandHint.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(ClaudeCommandHint, ACommandOfClaudesOwnGainsWhereToTypeIt) {
    const QString login =
        "\n\n/login belongs to Claude Code itself: run `claude` in a terminal and type /login there.";
    struct Case {
        QString text;
        QString expected;
    };
    // With two commands in one text the hint names both in their order of appearance and turns to
    // the plural, instead of being added twice.
    const Case cases[] = {
        {"Not logged in · Please run /login", "Not logged in · Please run /login" + login},
        {"Invalid API key · Run /login", "Invalid API key · Run /login" + login},
        {"Credit balance too low · run /upgrade, or run /login",
         "Credit balance too low · run /upgrade, or run /login\n\n/upgrade and /login belong to Claude Code "
         "itself: run `claude` in a terminal and type /upgrade or /login there."},
        // Paths, a bare mention and ordinary answers are left as they were.
        {"I ran /usr/bin/make for you.", "I ran /usr/bin/make for you."},
        {"Run /tmp/build.sh to build.", "Run /tmp/build.sh to build."},
        {"The /login page of the app is done.", "The /login page of the app is done."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withClaudeCommandHint(c.text), c.expected) << c.text.toStdString();
    }
}
