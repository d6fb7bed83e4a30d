/*
 * Exercises the script chips, the project title and the inspector's resize handle as single
 * widgets, with lambdas and local variables in place of the rest of the program. Input goes in as
 * simulated clicks, keys and events, and the tests read back the widgets' state and what the
 * callbacks recorded. Time-dependent results come from static functions that take the time as an
 * argument, so no test has to wait for a clock or an animation.
 */
#include "Shell/BridgeAppScriptStatusChip.h"
#include "Shell/BridgeTypingDotsView.h"
#include "Shell/BridgeWindowProjectTitleView.h"
#include "Shell/InspectorResizeHandle.h"
#include "Support/TestEnvironment.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

TEST(AppScriptChipTest, ElapsedTimeDropsTheFractionAndNeverGoesBelowZero) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The start lies 3,725.9 seconds back: the 0.9 is cut off, not rounded up, and 3,725 seconds
    // make 62 full minutes and 5 seconds.
    EXPECT_EQ(BridgeAppScriptStatusChip::elapsedArguments(now.addMSecs(-3'725'900), now),
              std::make_pair(62LL, 5LL));
    EXPECT_EQ(BridgeAppScriptStatusChip::elapsedArguments(now.addSecs(30), now), std::make_pair(0LL, 0LL));
    EXPECT_EQ(BridgeAppScriptStatusChip::outputText({}), "Waiting for output…");
    EXPECT_EQ(BridgeAppScriptStatusChip::outputText({"a", "b"}), "a\nb");
}

class AppScriptChipWidgetTest : public IsolatedTest {
protected:
    AppScriptExecution execution{
        QUuid::createUuid(), "Deploy", QDateTime::currentDateTimeUtc(), {"one", "two"}};
};

TEST_F(AppScriptChipWidgetTest, InputIsSentTrimmedTheFieldEmptiesOnlyOnSuccessAndStopClosesAtOnce) {
    QStringList sent;
    // Decides what the send callback returns. It is false for the first send and switched to true
    // before the second, and the callback reads it at each call.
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

    // Typed blanks trim to nothing, so the button stays disabled and Return must not reach the
    // callback either.
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());

    field->clear();
    QTest::keyClicks(field, "  hi  ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sent, QStringList{"hi"});
    // After a refused send the text stays untrimmed; emptying the field here would lose the user's
    // input.
    EXPECT_EQ(field->text(), "  hi  ");
    accept = true;
    QTest::mouseClick(send, Qt::LeftButton);
    // The list holds both tries, since the callback records the text before it answers.
    EXPECT_EQ(sent, (QStringList{"hi", "hi"}));
    EXPECT_TRUE(field->text().isEmpty());

    // Stop reports exactly once and closes the popover in the same call, without waiting for the
    // execution to be taken off the column.
    QTest::mouseClick(chip.popover()->findChild<QToolButton*>("appScriptStop"), Qt::LeftButton);
    EXPECT_EQ(stops, 1);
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
    // The pointer stays valid across the next update because chips are matched by execution id; a
    // rebuilt chip would have another address.
    BridgeAppScriptStatusChip* kept = column.chips()[1];
    execution.recentOutputLines << "three";
    column.setExecutions({second});
    ASSERT_EQ(column.chips().size(), 1);
    EXPECT_EQ(column.chips()[0], kept);
    // An empty list is a valid update and removes the last chip too.
    column.setExecutions({});
    EXPECT_TRUE(column.chips().isEmpty());
    EXPECT_FALSE(column.isVisibleTo(&window));
}

TEST(ProjectTitleViewTest, TheCapsuleShowsOnlyWhileBusyAndItsDotsPulseInTurn) {
    BridgeWindowProjectTitleView title({}, {});
    title.show();
    const auto* capsule = title.findChild<QWidget*>("activityCapsule");
    using S = BridgeConversationActivityState;
    // The same view goes through all states in turn, which also checks the way back from a busy
    // state to idle.
    for (const auto& [state, shown] : {std::pair{S::idle, false},
                                       {S::answering, true},
                                       {S::working, true},
                                       {S::waitingForInput, true},
                                       {S::idle, false}}) {
        title.setInputs({"Corvane", std::nullopt, state, false});
        EXPECT_EQ(capsule->isVisible(), shown) << int(state);
        if (shown) {
            // localizedTitle() returns an optional; value_or() turns a missing title into an empty
            // text to compare with.
            EXPECT_EQ(title.findChild<QLabel*>("activityTitle")->text(), localizedTitle(state).value_or(""));
            EXPECT_TRUE(title.findChild<BridgeTypingDotsView*>()->animate());
        }
    }
    // At rest until each dot's turn: 0, 0.12 and 0.24 s.
    EXPECT_EQ(BridgeTypingDotsView::dotAppearance(2, 0.2, true), std::make_pair(0.58, 0.4));
    // Turns start 0.12 s apart, so at 0.2 s the second dot has begun to grow while the third, due
    // at 0.24 s, still rests.
    EXPECT_GT(BridgeTypingDotsView::dotAppearance(1, 0.2, true).first, 0.58);
    EXPECT_EQ(BridgeTypingDotsView::dotAppearance(0, 0.55, true), std::make_pair(1.0, 1.0));
    EXPECT_EQ(BridgeTypingDotsView::dotAppearance(0, 0.55, false), std::make_pair(0.58, 0.4));
}

TEST(InspectorResizeHandleTest, HoverWidensTheLineAndADragReportsItsTravel) {
    InspectorResizeHandle handle;
    handle.resize(8, 300);
    handle.show();
    // Events are delivered straight to the handle, so hovering works without moving the real
    // pointer.
    QEnterEvent enter(QPointF(4, 10), QPointF(4, 10), QPointF(4, 10));
    QApplication::sendEvent(&handle, &enter);
    EXPECT_EQ(handle.lineWidth(), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&handle, &leave);
    EXPECT_EQ(handle.lineWidth(), 1);
    QSignalSpy changed(&handle, &InspectorResizeHandle::dragChanged);
    QTest::mousePress(&handle, Qt::LeftButton, {}, QPoint(4, 50));
    // The position lies 36 pixels left of the handle, as in a real drag that leaves the narrow
    // strip with the button held.
    QMouseEvent move(QEvent::MouseMove, QPointF(-36, 50), handle.mapToGlobal(QPointF(-36, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&handle, &move);
    // Has to stop the test on failure, because the next line reads the first recorded signal.
    ASSERT_EQ(changed.size(), 1);
    // From x = 4 at the press to x = -36 the pointer travelled -40; the signal carries this
    // distance, not the position.
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), -40);
}

} // namespace
} // namespace corvane::test
