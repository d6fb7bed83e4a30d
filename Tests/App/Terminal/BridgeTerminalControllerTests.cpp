/*
 * Drives a terminal controller with real zsh processes and checks the tab titles, the selection
 * and the process ids that result. The fixture prepares a zsh home and a project folder inside the
 * isolated environment, so shells start in a known place. The tab list is read at once after a
 * close or a stop, while the end of a process is waited for, because the system reports it later.
 */
#include "Process/BridgeTerminalSession.h"
#include "Support/TerminalTestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Terminal/BridgeTerminalController.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::otherProcessWait;
using corvane::test::processIsGone;

namespace {

QStringList titles(const BridgeTerminalController& controller) {
    QStringList result;
    for (const BridgeTerminalTabPointer& tab : controller.tabs())
        result << tab->title;
    return result;
}

} // namespace

class BridgeTerminalControllerTest : public test::IsolatedTest {
protected:
    void SetUp() override {
        test::prepareZshHome(env.home());
        project = env.root() + "/project";
        QDir().mkpath(project);
    }

    // A fresh id per call keeps two launches with the same title apart as requests.
    CustomScriptTerminalLaunchRequest launch(const QString& title, const QString& commandLine) const {
        return {QUuid::createUuid(), title, commandLine, project};
    }

    QString project;
};

TEST_F(BridgeTerminalControllerTest, ANewControllerHasOneIdleShellTabSelectedByFallback) {
    BridgeTerminalController controller;
    ASSERT_EQ(titles(controller), QStringList({"Shell"}));
    const BridgeTerminalTabPointer tab = controller.tabs().first();
    EXPECT_FALSE(tab->closesWhenStopped);
    EXPECT_FALSE(tab->session->isRunning());
    // Nothing has been chosen yet, so the stored id is empty; the two resolving calls below fall
    // back to the tab that exists.
    EXPECT_FALSE(controller.selectedTabID());
    EXPECT_EQ(controller.selectedTab(), tab);
    EXPECT_EQ(controller.resolvedSelectedTabID(), tab->id);
}

TEST_F(BridgeTerminalControllerTest, TitlesAreNumberedWhenTakenAndABlankTitleCountsAsShell) {
    BridgeTerminalController controller;
    // The first tab already holds "Shell", so the first three requests become "Shell 2", "Shell 3"
    // and "Shell 4". The last request finds "Shell 3" taken and gets its number after the whole
    // title: "Shell 3 2".
    for (const QString& requested : QStringList{"Shell", "   ", "\n", "  build ", "  build ", "Shell 3"})
        controller.addTab(requested, std::nullopt, false);
    // A title around blanks is kept as requested, numbered after one space.
    EXPECT_EQ(titles(controller),
              QStringList({"Shell", "Shell 2", "Shell 3", "Shell 4", "  build ", "  build  2", "Shell 3 2"}));
    // Adding a tab selects it, even when no shell is started in it.
    EXPECT_EQ(controller.selectedTabID(), controller.tabs().last()->id);
}

TEST_F(BridgeTerminalControllerTest, ClosingMovesTheSelectionToTheLastTabAndNeverRemovesTheOnlyOne) {
    BridgeTerminalController controller;
    const BridgeTerminalTabPointer first = controller.tabs().first();
    const BridgeTerminalTabPointer second = controller.addTab("Shell", project, true);
    const BridgeTerminalTabPointer third = controller.addTab("Shell", std::nullopt, false);
    ASSERT_TRUE(second->session->isRunning());
    // Noted before the close, so the process can still be looked up once its tab has gone.
    const qint64 shell = second->session->childPid();

    // Not the selected one: the selection stays.
    controller.closeTab(second);
    EXPECT_EQ(titles(controller), QStringList({"Shell", "Shell 3"}));
    EXPECT_EQ(controller.selectedTabID(), third->id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(shell); }, otherProcessWait));

    // Closing the selected tab forces the selection to move, so the first tab is selected before
    // it is closed.
    controller.selectTab(first, std::nullopt, false);
    controller.closeTab(first);
    EXPECT_EQ(titles(controller), QStringList({"Shell 3"}));
    EXPECT_EQ(controller.selectedTabID(), third->id);

    controller.selectTab(third, project, true);
    ASSERT_TRUE(third->session->isRunning());
    controller.closeTab(third);
    // Closing the last remaining tab stops its shell but keeps the same tab object, now idle.
    EXPECT_EQ(controller.tabs(), QList<BridgeTerminalTabPointer>({third}));
    EXPECT_FALSE(third->session->isRunning());
}

TEST_F(BridgeTerminalControllerTest, ALaunchTabRunsItsCommandAndGoesAwayWhenItEnds) {
    BridgeTerminalController controller;
    controller.addTab("Shell", std::nullopt, false);
    // The size the shown tab is drawn at is the script's from its start.
    controller.selectedTab()->session->resize(57, 19);
    // The size was given as 57 columns and 19 rows, while stty prints rows first, hence "19 57"
    // below.
    const BridgeTerminalTabPointer tab =
        controller.openLaunchRequest(launch("Build", "print -r -- $0 $PWD $(stty size); true"));
    EXPECT_TRUE(tab->closesWhenStopped);
    EXPECT_EQ(controller.resolvedSelectedTabID(), tab->id);
    ASSERT_TRUE(tab->session->isRunning());
    QString output;
    // Connected before the event loop runs again, so chunks delivered from the loop are collected
    // from the first one.
    QObject::connect(tab->session.get(), &BridgeTerminalSession::outputChunk,
                     [&](const QString& chunk) { output += chunk; });

    // Two shell tabs and the launch tab make three; the count falls to two when the command ends
    // and its tab is removed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.tabs().size() == 2; }, otherProcessWait));
    EXPECT_EQ(output, "zsh " + project + " 19 57\r\n");
    EXPECT_EQ(titles(controller), QStringList({"Shell", "Shell 2"}));
    EXPECT_EQ(controller.selectedTabID(), controller.tabs().last()->id);
}

TEST_F(BridgeTerminalControllerTest, StoppingALaunchTabRemovesItUnlessItIsTheOnlyTab) {
    BridgeTerminalController controller;
    const BridgeTerminalTabPointer shell = controller.tabs().first();
    const BridgeTerminalTabPointer first = controller.openLaunchRequest(launch("Watch", "sleep 30"));
    const BridgeTerminalTabPointer second = controller.openLaunchRequest(launch("Watch", "sleep 30"));
    EXPECT_EQ(titles(controller), QStringList({"Shell", "Watch", "Watch 2"}));

    // The removal happens within the stop itself: the titles are read with no event loop turn in
    // between.
    first->session->stop();
    EXPECT_EQ(titles(controller), QStringList({"Shell", "Watch 2"}));
    EXPECT_EQ(controller.resolvedSelectedTabID(), second->id);

    // With the shell tab closed, the launch tab is the only one left, and being the only one
    // outweighs its closing when stopped.
    controller.closeTab(shell);
    ASSERT_EQ(titles(controller), QStringList({"Watch 2"}));
    second->session->stop();
    EXPECT_EQ(controller.tabs(), QList<BridgeTerminalTabPointer>({second}));
}

TEST_F(BridgeTerminalControllerTest, ResetLeavesOneIdleSelectedShellAndStopsEveryEarlierSession) {
    BridgeTerminalController controller;
    controller.selectTab(controller.tabs().first(), project, true);
    controller.addTab("Shell", project, true);
    controller.openLaunchRequest(launch("Watch", "sleep 30"));
    // The reset drops these tabs, so their process ids are collected first.
    QList<qint64> shells;
    for (const BridgeTerminalTabPointer& tab : controller.tabs())
        shells << tab->session->childPid();
    ASSERT_EQ(shells.size(), 3);

    // Attached after the setup, so the changes made by opening tabs do not count.
    QSignalSpy changes(&controller, &BridgeTerminalController::changed);
    controller.resetShellTab();
    ASSERT_EQ(titles(controller), QStringList({"Shell"}));
    EXPECT_EQ(controller.selectedTabID(), controller.tabs().first()->id);
    EXPECT_FALSE(controller.tabs().first()->session->isRunning());
    EXPECT_FALSE(changes.isEmpty());
    for (const qint64 pid : shells)
        EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(pid); }, otherProcessWait)) << pid;
}

TEST_F(BridgeTerminalControllerTest, SelectingWithAStartKeepsAShellAlreadyRunningThere) {
    BridgeTerminalController controller;
    const BridgeTerminalTabPointer tab = controller.tabs().first();
    controller.selectTab(tab, project, true);
    const qint64 shell = tab->session->childPid();
    // Without this check, two equal values that stand for no process would satisfy the comparison
    // below.
    ASSERT_GT(shell, 0);
    // A restart would give a new process id, so an equal one shows that the running shell was
    // kept.
    controller.selectTab(tab, project, true);
    EXPECT_EQ(tab->session->childPid(), shell);
    // Stopping sessions leaves the tab list alone here, unlike stopping a launch tab that has
    // neighbours.
    controller.stopAllSessions();
    EXPECT_FALSE(tab->session->isRunning());
    EXPECT_EQ(controller.tabs().size(), 1);
}
