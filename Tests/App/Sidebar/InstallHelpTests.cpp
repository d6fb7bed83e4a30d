/*
 * Runs shell commands through the install blocks of the agent help views and checks what a user
 * would see: outcome text, colour, button states and refreshes of the tools. The first fixture
 * starts a block and waits for its finished signal. The second builds on it, putting fake npm and
 * curl programs at the front of PATH so that the steps shown by a help view can be run for real.
 * There the order matters: a method is selected, its install block runs, then its check block, and
 * last the lookups search for the program that the install wrote.
 */
#include "Claude/ClaudeLaunch.h"
#include "Codex/CodexExecutableLookup.h"
#include "Sidebar/AgentInstallHelpViews.h"
#include "Sidebar/CLIInstallCommandBlock.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

class InstallBlockTest : public IsolatedTest {
protected:
    // Runs `command` in a block and waits for its outcome line.
    std::pair<QString, QString> run(CLIInstallCommandBlock& block) {
        // The spy must exist before the command starts, or a finished signal sent early would be
        // missed and the wait would run to its limit.
        QSignalSpy finished(&block, &CLIInstallCommandBlock::finished);
        block.runCommand();
        // Checked before the event loop runs again: runCommand returns while the command is still
        // going, and the run button is disabled for that time so a second run cannot be started
        // from it.
        EXPECT_TRUE(block.isRunning());
        EXPECT_FALSE(block.findChild<QToolButton*>("installRun")->isEnabled());
        EXPECT_TRUE(finished.wait(otherProcessWait));
        return {block.resultText(), block.resultTintName()};
    }
};

// The completion callback runs once after exit status 0 and not at all after a failure or a
// time-out.
TEST_F(InstallBlockTest, OutcomesAreColouredByExitStatusAndATimeOutIsAFailure) {
    struct Case {
        QString command;
        double timeout;
        QString text;
        QString tint;
        int completions;
    };
    // On success the text comes from standard output, with blank lines at both ends cut, so
    // "\n\nfirst\nsecond\n\n" becomes "first\nsecond". Output on standard error alone still gives
    // "Done." after status 0. On failure it is the other way round: standard error is shown, and
    // when it is empty, as for "only-out", the exit status is named instead.
    const Case cases[] = {
        {"printf ok", 600, "ok", "green", 1},
        {"echo err >&2; exit 3", 600, "err", "orange", 0},
        {"echo only-out; exit 4", 600, "The command failed with exit status 4.", "orange", 0},
        {"echo noise >&2", 600, "Done.", "green", 1},
        {"printf '\\n\\nfirst\\nsecond\\n\\n'", 600, "first\nsecond", "green", 1},
        {"sleep 5", 1, "", "orange", 0},
    };
    for (const Case& each : cases) {
        int completions = 0;
        CLIInstallCommandBlock block("Install", each.command, each.timeout, [&] { ++completions; });
        const auto [text, tint] = run(block);
        // An empty expected text means that the wording is not checked; the timed-out sleep is
        // judged by its colour and by its missing completion.
        if (!each.text.isEmpty()) {
            EXPECT_EQ(text, each.text) << each.command.toStdString();
        }
        EXPECT_EQ(tint, each.tint) << each.command.toStdString();
        (void)QTest::qWaitFor([&] { return completions >= each.completions; }, otherProcessWait);
        // For the failing cases the wait above ends at once, since 0 >= 0 already holds. The count
        // is therefore watched a little longer, so that a late or doubled callback shows up in the
        // exact comparison below.
        holdStill([&] { return completions; }, std::chrono::milliseconds(50));
        EXPECT_EQ(completions, each.completions) << each.command.toStdString();
    }
}

TEST_F(InstallBlockTest, CopyPutsTheCommandOnTheClipboardAndCopyOnlyStepsCannotRun) {
    // The empty callback is allowed here because a copy-only block has no run to report.
    CLIInstallCommandBlock block("Link", "ln -sf /a /b", 600, {}, CLIInstallCommandBlock::Runnable::copyOnly);
    EXPECT_TRUE(block.findChild<QToolButton*>("installRun")->isHidden());
    QTest::mouseClick(block.findChild<QToolButton*>("installCopy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "ln -sf /a /b");
    EXPECT_TRUE(block.copied());
    EXPECT_EQ(block.findChild<QToolButton*>("installCopy")->text(), "Copied");
    // Hiding the button is not enough: a direct call must also leave a copy-only block idle.
    block.runCommand();
    EXPECT_FALSE(block.isRunning());
    // The copied state lapses by itself, without another click, and the button's label goes back
    // with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !block.copied(); }, otherProcessWait));
    EXPECT_EQ(block.findChild<QToolButton*>("installCopy")->text(), "Copy");
}

// Lists the commands in the order the view shows them, so the comparisons below check the order of
// the steps as well as their text.
QStringList blockCommands(const AgentInstallHelpView& view) {
    QStringList list;
    for (const CLIInstallCommandBlock* block : view.blocks())
        list << block->command();
    return list;
}

TEST(AgentInstallHelpTest, EachMethodShowsItsStepsAndOnlyInstallStepsRefreshTheTools) {
    // One way to install Codex here: no picker to choose among one.
    AgentInstallHelpView codex(AgentInstallHelpView::Agent::codex, {});
    EXPECT_EQ(codex.selectedMethod(), "npm");
    EXPECT_EQ(codex.findChild<QWidget*>("installMethod"), nullptr);
    EXPECT_EQ(blockCommands(codex),
              (QStringList{"npm install --global --prefix ~/.local @openai/codex",
                           "~/.local/bin/codex --version", "~/.local/bin/codex login"}));
    for (const char* other : {"Homebrew", "App Link"})
        EXPECT_EQ(parseCodexInstallMethod(other), std::nullopt) << other;

    AgentInstallHelpView claude(AgentInstallHelpView::Agent::claude, {});
    ASSERT_NE(claude.findChild<QPushButton*>("method.Native"), nullptr);
    // Choosing a method replaces the steps, so the blocks are read after the click and not before
    // it.
    QTest::mouseClick(claude.findChild<QPushButton*>("method.Native"), Qt::LeftButton);
    EXPECT_EQ(claude.selectedMethod(), "Native");
    EXPECT_EQ(blockCommands(claude),
              (QStringList{"curl -fsSL --proto '=https' https://claude.ai/install.sh | bash",
                           "~/.local/bin/claude --version", "~/.local/bin/claude"}));
    // Claude signs in in its interactive session, which needs a terminal: copied, not run.
    EXPECT_TRUE(claude.blocks()[2]->findChild<QToolButton*>("installRun")->isHidden());

    AgentInstallHelpView antigravity(AgentInstallHelpView::Agent::antigravity, {});
    EXPECT_EQ(blockCommands(antigravity), (QStringList{"agy --version"}));
    EXPECT_NE(antigravity.findChild<QPushButton*>("antigravityDownload"), nullptr);
    // QList::value gives a default-constructed step for an index past the end, where at() would
    // stop the program in a debug build.
    const auto verifyRefreshes = [](const QList<InstallStep>& steps, qsizetype verify) {
        return steps.value(verify).finishesInstall;
    };
    // The check stands at index 1 after an install step, and there it is the install that
    // refreshes the tools. Antigravity is downloaded outside the app and has just the check at
    // index 0, so that step has to do the refreshing.
    EXPECT_FALSE(verifyRefreshes(codexInstallSteps(CodexInstallMethod::npm), 1));
    EXPECT_FALSE(verifyRefreshes(claudeInstallSteps(ClaudeInstallMethod::npm), 1));
    EXPECT_TRUE(verifyRefreshes(antigravityInstallSteps(), 0));
}

// Stand-ins for npm and curl that behave as the real ones do for a user who is not root: npm installs
// into the prefix it is given and cannot write its global one (the system's), and Claude's install script
// puts its program into ~/.local/bin. Neither ~/.local/bin nor any agent program is on the search path.
class InstallStepsHereTest : public InstallBlockTest {
protected:
    void SetUp() override {
        const QString bin = env.root() + "/fake-bin";
        ASSERT_TRUE(QDir().mkpath(bin));
        // The last word that is not an option wins. For "install --global --prefix ~/.local
        // @openai/codex", package is first "install" and then "@openai/codex", while --prefix uses
        // up the word after it. Without a prefix the script exits with 243, so a step that lost
        // its --prefix would turn orange. The program it writes prints its name and "1.0" whatever
        // arguments it gets.
        writeTool(bin + "/npm", R"(#!/bin/sh
prefix=
package=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift ;;
    -*) ;;
    *) package=$1 ;;
  esac
  shift
done
if [ -z "$prefix" ]; then
  echo "npm error code EACCES" >&2
  echo "npm error syscall mkdir /usr/lib/node_modules/$package" >&2
  exit 243
fi
case "$package" in
  @openai/codex) program=codex ;;
  @anthropic-ai/claude-code) program=claude ;;
  *) echo "npm error 404 Not Found - $package" >&2; exit 1 ;;
esac
mkdir -p "$prefix/bin"
printf '#!/bin/sh\necho "%s 1.0"\n' "$program" >"$prefix/bin/$program"
chmod +x "$prefix/bin/$program"
)");
        // Ignores its arguments and prints an install script for the step to pipe into bash. The
        // quoted SCRIPT marker keeps $HOME unexpanded until that bash runs it.
        writeTool(bin + "/curl", R"(#!/bin/sh
cat <<'SCRIPT'
mkdir -p "$HOME/.local/bin"
printf '#!/bin/sh\necho "claude 1.0"\n' >"$HOME/.local/bin/claude"
chmod +x "$HOME/.local/bin/claude"
SCRIPT
)");
        // The fakes come first so that they hide any real npm or curl; the old path stays behind
        // them because the scripts need mkdir, chmod and cat.
        env.setVariable("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    }
    static void writeTool(const QString& path, const QByteArray& body) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        // Closing flushes the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
};

// Each method offered here installs without root, its check then finds the program, and so do the
// sidebar's lookups when the tools are refreshed.
TEST_F(InstallStepsHereTest, EveryMethodInstallsForTheUserAndItsCheckAndTheLookupsFindTheProgram) {
    using Agent = AgentInstallHelpView::Agent;
    struct Case {
        Agent agent;
        QString method;
        QString program;
    };
    const Case cases[] = {{Agent::codex, "npm", "codex"},
                          {Agent::claude, "npm", "claude"},
                          {Agent::claude, "Native", "claude"}};
    const QString installed = QDir::homePath() + "/.local/bin/";
    for (const Case& each : cases) {
        const std::string name = (each.program + " by " + each.method).toStdString();
        // Two cases install the same claude program, so without this the Native case could pass on
        // what npm left behind. It deletes the whole .local folder, which is why the home
        // directory must be the test's own.
        ASSERT_TRUE(QDir(QDir::homePath() + "/.local").removeRecursively());
        int refreshes = 0;
        AgentInstallHelpView help(each.agent, [&] { ++refreshes; });
        help.selectMethod(each.method);
        ASSERT_EQ(help.selectedMethod(), each.method) << name;
        // Fetched after selectMethod, since the blocks belong to the method that is shown.
        const QList<CLIInstallCommandBlock*> blocks = help.blocks();
        ASSERT_EQ(blocks.size(), 3) << name;

        const auto [installText, installTint] = run(*blocks[0]);
        EXPECT_EQ(installTint, "green") << name << ": " << installText.toStdString();
        // Must follow the install: the command names the program by its path under ~/.local/bin,
        // which does not exist before.
        const auto [version, verifyTint] = run(*blocks[1]);
        EXPECT_EQ(verifyTint, "green") << name << ": " << version.toStdString();
        EXPECT_EQ(version, each.program + " 1.0") << name;
        (void)QTest::qWaitFor([&] { return refreshes >= 1; }, otherProcessWait);
        holdStill([&] { return refreshes; }, std::chrono::milliseconds(50));
        // Both blocks have succeeded by now, so a count of 1 shows that the install refreshed the
        // tools and the check did not.
        EXPECT_EQ(refreshes, 1) << name;

        // ~/.local/bin is not on the search path, so the lookups have to know that folder
        // themselves.
        const auto found =
            each.program == "codex" ? resolveCodexExecutablePath(QString()) : findClaudeExecutable(QString());
        EXPECT_EQ(found, installed + each.program) << name;
    }
}

} // namespace
} // namespace corvane::test
