#include "Process/ChildLifeline.h"
#include "Process/ChildProcess.h"
#include "Process/ChildRun.h"
#include "ProcessTestSupport.h"
#include "Support/AwaitTask.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// A group that stops only when made to: its leader and a second member both ignore SIGTERM.
ChildCommand command(const QString& executable, const QStringList& arguments) {
    ChildCommand command;
    command.executable = executable;
    command.arguments = arguments;
    return command;
}

ChildCommand stubbornGroup(const QString& groupFile) {
    return command(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), "trap '' TERM; echo $$ > '" + groupFile +
                                   "'; sh -c \"trap '' TERM; sleep 300\" & while :; do sleep 0.2; done"});
}

bool waitForFile(const QString& path) {
    return QTest::qWaitFor([&] { return !recordedGroups(path).isEmpty(); }, otherProcessWait);
}

} // namespace

// Not a test of its own: a bridge that starts a stubborn child and then waits to be killed. Asked to, the
// child stops the bridge as soon as it is forked, before the bridge has heard back from the fork.
TEST(LifelineChildWriter, StartAChildAndWait) {
    const QString groupFile = qEnvironmentVariable("CORVANE_LIFELINE_GROUP_FILE");
    if (groupFile.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    if (qEnvironmentVariableIsSet("CORVANE_LIFELINE_STOP_AT_FORK")) {
        const ChildCommand group = stubbornGroup(groupFile);
        QProcess child;
        prepareChildProcess(child);
        const std::function<void()> setUp = child.childProcessModifier();
        child.setChildProcessModifier([setUp] {
            setUp();
            ::kill(::getppid(), SIGSTOP);
        });
        child.setProgram(group.executable);
        child.setArguments(group.arguments);
        startChildProcess(child);
        QTest::qWait(300'000);
        return;
    }
    auto child = ChildRun::create(stubbornGroup(groupFile));
    child->start();
    (void)awaitTask(child->launched(), 10s);
    QTest::qWait(300'000);
}

class ChildLifelineTest : public IsolatedTest {};

// The bridge is killed once its child's group runs, or frozen by the child at the fork and killed there.
TEST_F(ChildLifelineTest, ABridgeKilledOutrightTakesItsChildrensGroupsWithIt) {
    for (const bool stoppedAtFork : {false, true}) {
        SCOPED_TRACE(stoppedAtFork ? "stopped at the fork" : "killed while its child runs");
        const QString groupFile = env.root() + (stoppedAtFork ? "/stopped-group" : "/group");
        QProcess bridge;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_LIFELINE_GROUP_FILE", groupFile);
        if (stoppedAtFork)
            environment.insert("CORVANE_LIFELINE_STOP_AT_FORK", "1");
        bridge.setProcessEnvironment(environment);
        bridge.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LifelineChildWriter.*"});
        ASSERT_TRUE(bridge.waitForStarted(otherProcessWait));
        ASSERT_TRUE(waitForFile(groupFile));
        const qint64 group = recordedGroups(groupFile).first();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return livingProcessesInGroup(group).size() >= 3; }, otherProcessWait));

        ::kill(pid_t(bridge.processId()), SIGKILL);
        ASSERT_TRUE(bridge.waitForFinished(otherProcessWait));
        // SIGTERM, ignored, then SIGKILL after the watchdog's grace.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return livingProcessesInGroup(group).isEmpty(); }, otherProcessWait))
            << livingProcessesInGroup(group).size() << " processes of the group are left";
        ::kill(-pid_t(group), SIGKILL);
    }
}

TEST_F(ChildLifelineTest, AFrontStopsEveryRunningGroupAndAnEndedOneLeavesTheList) {
    const QString groupFile = env.root() + "/group";
    auto stubborn = ChildRun::create(stubbornGroup(groupFile));
    stubborn->start();
    ASSERT_TRUE(awaitTask(stubborn->launched(), 10s).value_or(false));
    auto brief = ChildRun::create(command(QStringLiteral("/bin/true"), {}));
    brief->start();
    const qint64 briefGroup = brief->pid();
    EXPECT_TRUE(enrolledChildProcessGroups().contains(briefGroup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return brief->hasFinished(); }, otherProcessWait));
    EXPECT_FALSE(enrolledChildProcessGroups().contains(briefGroup)) << "a reaped leader's id may be reused";
    EXPECT_TRUE(childLifelineWatchdogRunning());

    ASSERT_TRUE(waitForFile(groupFile));
    const qint64 group = recordedGroups(groupFile).first();
    EXPECT_TRUE(enrolledChildProcessGroups().contains(group));
    ASSERT_TRUE(QTest::qWaitFor([&] { return livingProcessesInGroup(group).size() >= 3; }, otherProcessWait));
    stopEnrolledChildProcessGroups(300ms);
    // Blocking and bounded: by its return the group has ended, whatever it ignored.
    EXPECT_TRUE(livingProcessesInGroup(group).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return stubborn->hasFinished(); }, otherProcessWait));
}

TEST_F(ChildLifelineTest, AWatchdogKilledByHandLeavesTheBridgeRunning) {
    auto first = ChildRun::create(command(QStringLiteral("/bin/true"), {}));
    first->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFinished(); }, otherProcessWait));
    const pid_t watchdog = watchdogOfThisProcess();
    ASSERT_GT(watchdog, 0);
    ::kill(watchdog, SIGKILL);
    ::waitpid(watchdog, nullptr, 0);

    // Telling a dead watchdog of the next child must not raise SIGPIPE here.
    auto second = ChildRun::create(command(QStringLiteral("/bin/true"), {}));
    second->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->hasFinished(); }, otherProcessWait));
    EXPECT_FALSE(childLifelineWatchdogRunning());
}
