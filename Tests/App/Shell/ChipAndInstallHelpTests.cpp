/*
 * Drives small widgets of the window directly, without an application window or a runtime behind
 * them: script chips, install command blocks, the install help, the project title and the
 * inspector's resize handle. Callbacks given to the widgets write into local counters and lists,
 * and the tests compare these with what the widgets then show. Child widgets are found by object
 * name, so renaming one breaks the lookup. The install block tests start real, harmless shell
 * commands, while the commands of the install help are compared as text and not run.
 */
#include "Shell/AgentInstallHelpViews.h"
#include "Shell/BridgeAppScriptStatusChip.h"
#include "Shell/BridgeTypingDotsView.h"
#include "Shell/BridgeWindowProjectTitleView.h"
#include "Shell/CLIInstallCommandBlock.h"
#include "Shell/InspectorResizeHandle.h"
#include "Support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

TEST(AppScriptChipTest, ElapsedTimeDropsTheFractionAndNeverGoesBelowZero) {
    // One fixed `now` serves both calls, so the results do not depend on how long the test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 3,725.9 seconds lose their fraction and become 3,725 = 62 * 60 + 5. Minutes are not carried
    // into hours, hence 62 and 5.
    EXPECT_EQ(BridgeAppScriptStatusChip::elapsedArguments(now.addMSecs(-3'725'900), now),
              std::make_pair(62LL, 5LL));
    // A start 30 seconds in the future, as after a clock change, counts as zero rather than as a
    // negative time.
    EXPECT_EQ(BridgeAppScriptStatusChip::elapsedArguments(now.addSecs(30), now), std::make_pair(0LL, 0LL));
    EXPECT_EQ(BridgeAppScriptStatusChip::outputText({}), "Waiting for output…");
    EXPECT_EQ(BridgeAppScriptStatusChip::outputText({"a", "b"}), "a\nb");
}

class AppScriptChipWidgetTest : public IsolatedTest {
protected:
    // Built anew for each test with its own id, so a test may change it without touching the
    // others.
    AppScriptExecution execution{
        QUuid::createUuid(), "Deploy", QDateTime::currentDateTimeUtc(), {"one", "two"}};
};

// The send callback answers with `accept`, captured by reference, so one chip can be taken first
// through a refused and then through an accepted send.
TEST_F(AppScriptChipWidgetTest, InputIsSentTrimmedTheFieldEmptiesOnlyOnSuccessAndStopClosesAtOnce) {
    QStringList sent;
    bool accept = false;
    int stops = 0;
    BridgeAppScriptStatusChip chip(
        execution,
        [&](const QString& text) {
            sent << text;
            return accept;
        },
        [&] { ++stops; });
    chip.show();
    QTest::mouseClick(&chip, Qt::LeftButton);
    ASSERT_TRUE(chip.popoverVisible());
    EXPECT_EQ(chip.popover()->findChild<QPlainTextEdit*>("appScriptOutput")->toPlainText(), "one\ntwo");
    auto* field = chip.popover()->findChild<QLineEdit*>("appScriptInput");
    auto* send = chip.popover()->findChild<QToolButton*>("appScriptSend");

    // Blank input has two ways out, the button and the Return key, and both have to be shut.
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());

    // The three blanks are still in the field and would otherwise stand before the new text.
    field->clear();
    QTest::keyClicks(field, "  hi  ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sent, QStringList{"hi"});
    // The callback got "hi" but returned false, so the field keeps exactly what was typed, blanks
    // included, ready for another try.
    EXPECT_EQ(field->text(), "  hi  ");
    accept = true;
    // The second try uses the button, which shows that it trims and sends in the same way as
    // Return.
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(sent, (QStringList{"hi", "hi"}));
    EXPECT_TRUE(field->text().isEmpty());

    QTest::mouseClick(chip.popover()->findChild<QToolButton*>("appScriptStop"), Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    // Checked without running the event loop in between: the popover closes within the click and
    // does not wait for the script to end.
    EXPECT_FALSE(chip.popoverVisible());
}

TEST_F(AppScriptChipWidgetTest, TheColumnKeepsChipsByIdAndDropsEndedOnes) {
    QWidget window;
    auto* host = new QWidget(&window);
    host->setGeometry(0, 0, 800, 600);
    AppScriptChipsColumn column(host, {});
    AppScriptExecution second{QUuid::createUuid(), "Second", QDateTime::currentDateTimeUtc(), {}};
    column.setExecutions({execution, second});
    ASSERT_EQ(column.chips().size(), 2);
    // Remembered by address: the chip moves from index 1 to 0 when the first script ends, and has
    // to be the same widget, not a new one with equal content.
    BridgeAppScriptStatusChip* kept = column.chips()[1];
    execution.recentOutputLines << "three";
    column.setExecutions({second});
    ASSERT_EQ(column.chips().size(), 1);
    EXPECT_EQ(column.chips()[0], kept);
    column.setExecutions({});
    EXPECT_TRUE(column.chips().isEmpty());
    EXPECT_FALSE(column.isVisibleTo(&window));
}

class InstallBlockTest : public IsolatedTest {
protected:
    // Runs `command` in a block and waits for its outcome line.
    std::pair<QString, QString> run(CLIInstallCommandBlock& block) {
        // The spy is connected before the start so that it misses no signal. The block must still
        // be running straight after runCommand(), because the outcome arrives through the event
        // loop that wait() runs, for at most 20 seconds.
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
    // The exit status picks the tint, not the output: text on stderr with status 0 stays green and
    // reads "Done.". A failure shows its stderr, or names its status when there was output on
    // stdout alone. Blank lines around the output are dropped. The last command needs 5 seconds
    // but gets 1.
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
        // An empty text marks a case whose wording is not compared, here the time-out; its tint
        // and completions still are.
        if (!each.text.isEmpty()) {
            EXPECT_EQ(text, each.text) << each.command.toStdString();
        }
        EXPECT_EQ(tint, each.tint) << each.command.toStdString();
        // Gives the completion callback time to run, and an unwanted one time to show itself,
        // before the calls are counted.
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
    // Calling the method directly has to be refused as well; hiding the button alone would not
    // stop other callers.
    block.runCommand();
    EXPECT_FALSE(block.isRunning());
    // The "Copied" state goes back by itself, so the wait runs the event loop for up to 3 seconds
    // until it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !block.copied(); }, 3000));
    EXPECT_EQ(block.findChild<QToolButton*>("installCopy")->text(), "Copy");
}

TEST(AgentInstallHelpTest, EachMethodShowsItsStepsAndOnlyInstallStepsRefreshTheTools) {
    // Reads the blocks the view holds at the time of the call, so it is called again after every
    // change of method.
    const auto commands = [](const AgentInstallHelpView& view) {
        QStringList list;
        for (const CLIInstallCommandBlock* block : view.blocks())
            list << block->command();
        return list;
    };
    AgentInstallHelpView codex(AgentInstallHelpView::Agent::codex, {});
    EXPECT_EQ(codex.selectedMethod(), "npm");
    EXPECT_EQ(commands(codex), (QStringList{"npm i -g @openai/codex", "codex --version", "codex login"}));
    // The method is changed once through its button and then through selectMethod(); the new
    // blocks must be there when either returns.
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
    // Case matters in a method's name: this spelling gives no method, though selectMethod() took
    // "App Link" above.
    EXPECT_EQ(parseCodexInstallMethod("app link"), std::nullopt);
    // Looks at the second step. value(1) returns a default step if the list is shorter, so a
    // missing step does not crash the test.
    const auto verifyRefreshes = [](const QList<InstallStep>& steps) {
        return steps.value(1).finishesInstall;
    };
    EXPECT_FALSE(verifyRefreshes(codexInstallSteps(CodexInstallMethod::npm)));
    EXPECT_FALSE(verifyRefreshes(claudeInstallSteps(ClaudeInstallMethod::npm)));
    EXPECT_TRUE(verifyRefreshes(antigravityInstallSteps()));
}

TEST(ProjectTitleViewTest, TheCapsuleShowsOnlyWhileBusyAndItsDotsPulseInTurn) {
    BridgeWindowProjectTitleView title({}, {});
    title.show();
    const auto* capsule = title.findChild<QWidget*>("activityCapsule");
    using S = BridgeConversationActivityState;
    // Idle stands at both ends, so the capsule is seen to hide again after it was shown. The first
    // pair names its type and the others take theirs from it.
    for (const auto& [state, shown] : {std::pair{S::idle, false},
                                       {S::answering, true},
                                       {S::working, true},
                                       {S::waitingForInput, true},
                                       {S::idle, false}}) {
        title.setInputs({"Corvane", std::nullopt, state, false});
        EXPECT_EQ(capsule->isVisible(), shown) << int(state);
        if (shown) {
            EXPECT_EQ(title.findChild<QLabel*>("activityTitle")->text(), localizedTitle(state).value_or(""));
            EXPECT_TRUE(title.findChild<BridgeTypingDotsView*>()->animate());
        }
    }
    // At rest until each dot's turn: 0, 0.12 and 0.24 s.
    EXPECT_EQ(BridgeTypingDotsView::dotAppearance(2, 0.2, true), std::make_pair(0.58, 0.4));
    // The second dot's turn began at 0.12 s, so at 0.2 s it is 0.08 s in and already above its
    // resting value of 0.58.
    EXPECT_GT(BridgeTypingDotsView::dotAppearance(1, 0.2, true).first, 0.58);
    EXPECT_EQ(BridgeTypingDotsView::dotAppearance(0, 0.55, true), std::make_pair(1.0, 1.0));
    // At the same moment that gives the first dot its peak, switching animation off puts it back
    // to the resting pair.
    EXPECT_EQ(BridgeTypingDotsView::dotAppearance(0, 0.55, false), std::make_pair(0.58, 0.4));
}

TEST(InspectorResizeHandleTest, HoverWidensTheLineAndADragReportsItsTravel) {
    InspectorResizeHandle handle;
    handle.resize(8, 300);
    handle.show();
    // Enter and leave are sent by hand, so the result does not depend on where the real pointer
    // is; sendEvent() returns after the handle has dealt with them.
    QEnterEvent enter(QPointF(4, 10), QPointF(4, 10), QPointF(4, 10));
    QApplication::sendEvent(&handle, &enter);
    EXPECT_EQ(handle.lineWidth(), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&handle, &leave);
    EXPECT_EQ(handle.lineWidth(), 1);
    QSignalSpy changed(&handle, &InspectorResizeHandle::dragChanged);
    QTest::mousePress(&handle, Qt::LeftButton, {}, QPoint(4, 50));
    // A move has no button of its own, so the held left button is passed in the buttons state.
    // mapToGlobal() keeps the local and global positions in agreement.
    QMouseEvent move(QEvent::MouseMove, QPointF(-36, 50), handle.mapToGlobal(QPointF(-36, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&handle, &move);
    ASSERT_EQ(changed.size(), 1);
    // The travel is counted from the press: -36 - 4 = -40, negative to the left and not limited to
    // the handle's width of 8.
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), -40);
}

} // namespace
} // namespace corvane::test
