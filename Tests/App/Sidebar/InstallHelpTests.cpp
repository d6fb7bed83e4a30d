#include "Sidebar/AgentInstallHelpViews.h"
#include "Sidebar/CLIInstallCommandBlock.h"
#include "Support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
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
        QSignalSpy finished(&block, &CLIInstallCommandBlock::finished);
        block.runCommand();
        EXPECT_TRUE(block.isRunning());
        EXPECT_FALSE(block.findChild<QToolButton*>("installRun")->isEnabled());
        EXPECT_TRUE(finished.wait(20'000));
        return {block.resultText(), block.resultTintName()};
    }
};

TEST_F(InstallBlockTest, OutcomesAreColouredByExitStatusAndATimeOutIsAFailure) {
    struct Case {
        QString command;
        double timeout;
        QString text;
        QString tint;
        int completions;
    };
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
        if (!each.text.isEmpty()) {
            EXPECT_EQ(text, each.text) << each.command.toStdString();
        }
        EXPECT_EQ(tint, each.tint) << each.command.toStdString();
        QTest::qWait(50);
        EXPECT_EQ(completions, each.completions) << each.command.toStdString();
    }
}

TEST_F(InstallBlockTest, CopyPutsTheCommandOnTheClipboardAndCopyOnlyStepsCannotRun) {
    CLIInstallCommandBlock block("Link", "ln -sf /a /b", 600, {}, CLIInstallCommandBlock::Runnable::copyOnly);
    EXPECT_TRUE(block.findChild<QToolButton*>("installRun")->isHidden());
    QTest::mouseClick(block.findChild<QToolButton*>("installCopy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "ln -sf /a /b");
    EXPECT_TRUE(block.copied());
    EXPECT_EQ(block.findChild<QToolButton*>("installCopy")->text(), "Copied");
    block.runCommand();
    EXPECT_FALSE(block.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !block.copied(); }, 3000));
    EXPECT_EQ(block.findChild<QToolButton*>("installCopy")->text(), "Copy");
}

TEST(AgentInstallHelpTest, EachMethodShowsItsStepsAndOnlyInstallStepsRefreshTheTools) {
    const auto commands = [](const AgentInstallHelpView& view) {
        QStringList list;
        for (const CLIInstallCommandBlock* block : view.blocks())
            list << block->command();
        return list;
    };
    AgentInstallHelpView codex(AgentInstallHelpView::Agent::codex, {});
    EXPECT_EQ(codex.selectedMethod(), "npm");
    EXPECT_EQ(commands(codex), (QStringList{"npm i -g @openai/codex", "codex --version", "codex login"}));
    QTest::mouseClick(codex.findChild<QPushButton*>("method.Homebrew"), Qt::LeftButton);
    EXPECT_EQ(commands(codex).value(0), "brew install codex");
    codex.selectMethod("App Link");
    EXPECT_EQ(commands(codex), (QStringList{"ln -sf /Applications/Codex.app/Contents/Resources/codex "
                                            "/usr/local/bin/codex",
                                            "codex --version"}));
    EXPECT_TRUE(codex.blocks()[0]->findChild<QToolButton*>("installRun")->isHidden());

    AgentInstallHelpView claude(AgentInstallHelpView::Agent::claude, {});
    claude.selectMethod("Native");
    EXPECT_EQ(commands(claude),
              (QStringList{"curl -fsSL --proto '=https' https://claude.ai/install.sh | bash",
                           "claude --version", "claude"}));

    AgentInstallHelpView antigravity(AgentInstallHelpView::Agent::antigravity, {});
    EXPECT_EQ(commands(antigravity), (QStringList{"brew install --cask antigravity-cli", "agy --version"}));
    EXPECT_NE(antigravity.findChild<QPushButton*>("antigravityDownload"), nullptr);
    EXPECT_EQ(parseCodexInstallMethod("app link"), std::nullopt);
    const auto verifyRefreshes = [](const QList<InstallStep>& steps) {
        return steps.value(1).finishesInstall;
    };
    EXPECT_FALSE(verifyRefreshes(codexInstallSteps(CodexInstallMethod::npm)));
    EXPECT_FALSE(verifyRefreshes(claudeInstallSteps(ClaudeInstallMethod::npm)));
    EXPECT_TRUE(verifyRefreshes(antigravityInstallSteps()));
}

} // namespace
} // namespace corvane::test
