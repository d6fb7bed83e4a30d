// The pane's stored tab and its reactions to the tab, the project and the application, headless.
#include "InspectorTestSupport.h"

#include "Inspector/InspectorSettings.h"
#include "Process/BackgroundCall.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace corvane::test {
namespace {

using Reason = BridgeInspectorModel::GitRefreshReason;

class InspectorLifecycleTest : public InspectorTest {};

TEST_F(InspectorLifecycleTest, TheStoredTabIsReadExactlyAndAnUnknownTextStaysStored) {
    const struct {
        std::optional<QString> stored;
        BridgeInspectorTab shown;
    } cases[] = {
        {std::nullopt, BridgeInspectorTab::files},
        {QStringLiteral("terminal"), BridgeInspectorTab::terminal},
        {QStringLiteral("git"), BridgeInspectorTab::git},
        {QStringLiteral("Git"), BridgeInspectorTab::files},
        {QStringLiteral(""), BridgeInspectorTab::files},
        {QStringLiteral(" git"), BridgeInspectorTab::files},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored.value_or(QStringLiteral("<absent>")).toStdString());
        InMemorySettingsStore store;
        if (row.stored)
            (void)InspectorSettings::selectedTab.write(store, *row.stored);
        auto services = this->services();
        BridgeInspectorModel model(std::nullopt,
                                   {store, services.terminal, services.launchRequests, services.git,
                                    services.clock, services.desktop, services.confirm});
        model.appear();
        EXPECT_EQ(model.selectedTab(), row.shown);
        // Showing the pane writes nothing.
        EXPECT_EQ(store.contains(InspectorSettings::selectedTab.name()), row.stored.has_value());
        if (row.stored) {
            EXPECT_EQ(model.selectedTabRaw(), *row.stored);
        }
    }
}

TEST_F(InspectorLifecycleTest, PickingATabStoresItAndOnlyADifferentTabRunsTheReaction) {
    const QString folder = makeRepository(QStringLiteral("repo"), {});
    (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("Git"));
    auto model = makeModel(project(folder));
    model->appear();
    QSignalSpy changes(model.get(), &BridgeInspectorModel::selectedTabChanged);

    model->setSelectedTab(BridgeInspectorTab::files); // "Git" showed the files tab already
    EXPECT_EQ(InspectorSettings::selectedTab.read(settings), "files");
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(model->hasGitRefreshTask());

    model->setSelectedTab(BridgeInspectorTab::git);
    EXPECT_EQ(InspectorSettings::selectedTab.read(settings), "git");
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(model->hasGitRefreshTask());
    EXPECT_TRUE(model->hasGitMonitorTask());
    waitForQuiet(*model);

    model->setSelectedTab(BridgeInspectorTab::files);
    EXPECT_FALSE(model->hasGitMonitorTask());
    EXPECT_FALSE(model->hasGitRefreshTask());

    // Another window's choice writes the same setting: this pane keeps its tab and starts nothing.
    (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
    EXPECT_EQ(model->selectedTab(), BridgeInspectorTab::files);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_FALSE(model->hasGitRefreshTask());
    EXPECT_FALSE(model->hasGitMonitorTask());
}

TEST_F(InspectorLifecycleTest, TheApplicationBecomingActiveRefreshesOnlyTheShownGitTab) {
    const QString folder = makeRepository(QStringLiteral("repo"), {});
    auto model = makeModel(project(folder));
    model->appear();
    model->handleApplicationDidBecomeActive();
    EXPECT_FALSE(model->hasGitRefreshTask());
    model->setSelectedTab(BridgeInspectorTab::git);
    waitForQuiet(*model);
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);
    model->handleApplicationDidBecomeActive();
    EXPECT_TRUE(model->isGitRefreshing());
    waitForQuiet(*model);
    EXPECT_EQ(applied.size(), 1);
}

TEST_F(InspectorLifecycleTest, TheSameProjectWithAnotherPathCountsAsAChangeAndAnotherNameDoesNot) {
    const QString folder = makeRepository(QStringLiteral("repo"), {});
    (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
    auto shown = project(folder);
    auto model = makeModel(shown);
    model->appear();
    waitForQuiet(*model);
    model->setGitCommitMessage(QStringLiteral("draft"));

    auto renamed = shown;
    renamed.name = QStringLiteral("Renamed");
    model->setProject(renamed);
    EXPECT_EQ(model->gitCommitMessage(), "draft");
    EXPECT_TRUE(model->gitSnapshot());

    auto moved = shown;
    moved.path = folder + QStringLiteral("/sub");
    model->setProject(moved);
    EXPECT_EQ(model->gitCommitMessage(), "");
    EXPECT_FALSE(model->gitSnapshot());
    EXPECT_TRUE(model->isGitRefreshing());
    EXPECT_TRUE(model->hasGitMonitorTask());

    model->setProject(std::nullopt);
    EXPECT_FALSE(model->gitSnapshot());
    EXPECT_FALSE(model->isGitRefreshing());
    EXPECT_FALSE(model->hasGitMonitorTask());
}

TEST_F(InspectorLifecycleTest, LeavingTheWindowCancelsEveryTaskAndALateResultChangesNothing) {
    const QString folder = makeRepository(QStringLiteral("repo"), {});
    (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
    auto model = makeModel(project(folder));
    QSignalSpy dropped(model.get(), &BridgeInspectorModel::gitResultDropped);
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);
    model->appear();
    ASSERT_TRUE(model->hasGitRefreshTask());
    model->cancelInspectorTasks();
    EXPECT_FALSE(model->hasGitRefreshTask());
    EXPECT_FALSE(model->hasGitMonitorTask());
    EXPECT_FALSE(model->isGitRefreshing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dropped.isEmpty(); }, otherProcessWait));
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_FALSE(model->gitSnapshot());
}

// The clock of a window, on time that moves only when the test says so: the window's other parts go with
// it, and a call that reaches this one after they went is written down.
class WindowClock final : public InspectorClock {
public:
    QDateTime now() const override {
        note(QStringLiteral("now"));
        return m_time.now();
    }
    QCoro::Task<> sleep(QObject& owner, std::chrono::milliseconds duration) override {
        note(QStringLiteral("sleep"));
        return m_time.sleep(owner, duration);
    }
    bool windowGone = false;
    mutable QStringList callsAfterTheWindowWent;

private:
    void note(const QString& call) const {
        if (windowGone)
            callsAfterTheWindowWent << call;
    }
    ManualInspectorClock m_time;
};

// The reported hold: a commit whose pre-commit hook takes its time, and the window closed while it runs.
// The close returns at once and the other windows keep answering; the commit is not stopped either, and
// once it ends nothing of the window it came from is reached.
TEST_F(InspectorLifecycleTest, ClosingTheWindowDuringACommitsHookNeitherWaitsForItNorStopsIt) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "one\n"}});
    writeFile(folder + QStringLiteral("/a.txt"), "two\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("a.txt")});
    const QString started = env.root() + QStringLiteral("/hook-started");
    const QString release = env.root() + QStringLiteral("/hook-release");
    const QString ended = env.root() + QStringLiteral("/hook-ended");
    // The hook waits for the test, or twenty seconds: a close that waited for it sees it end.
    const QString hook = folder + QStringLiteral("/.git/hooks/pre-commit");
    writeFile(hook, QStringLiteral("#!/bin/sh\ntouch '%1'\ni=0\nwhile [ ! -e '%2' ] && [ $i -lt 400 ]; do "
                                   "sleep 0.05; i=$((i+1)); done\ntouch '%3'\n")
                        .arg(started, release, ended)
                        .toUtf8());
    QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
    WindowClock windowClock;
    auto services = this->services();
    auto model = std::make_unique<BridgeInspectorModel>(
        project(folder),
        BridgeInspectorModel::Services{settings, services.terminal, services.launchRequests, services.git,
                                       windowClock, services.desktop, services.confirm});
    model->appear();
    waitForQuiet(*model);
    model->commitGitChanges(QStringLiteral("Second"));
    ASSERT_TRUE(model->isGitCommandRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, otherProcessWait));

    // The window goes as it does: its pane, then its git worker.
    model.reset();
    worker.reset();
    windowClock.windowGone = true;
    bool answered = false;
    QTimer::singleShot(100, [&] { answered = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, otherProcessWait));
    EXPECT_FALSE(QFile::exists(ended)) << "the close waited for the hook";

    writeFile(release, {});
    ASSERT_TRUE(BackgroundThreads::waitForAll(std::chrono::milliseconds(otherProcessWait)));
    EXPECT_TRUE(QFile::exists(ended));
    EXPECT_EQ(git(folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              "Second\n");
    // The step's answer, queued to the window's thread, lands on nothing.
    holdStill([&] { return windowClock.callsAfterTheWindowWent; }, std::chrono::milliseconds(100));
    EXPECT_EQ(windowClock.callsAfterTheWindowWent, QStringList());
}

// A window does not wait for the git that runs as it closes, nor start the steps queued behind it: those
// find the worker gone when their turn comes and do not run.
TEST(InspectorGitWorkerLifetime, AStepQueuedBehindARunningOneDoesNotRunOnceTheWorkerIsGone) {
    auto worker = std::make_unique<InspectorGitWorker>();
    auto first = worker->runStep(QStringLiteral("/repo"), [] {
        QThread::msleep(200);
        return 1;
    });
    std::atomic<bool> queuedRan = false;
    auto queued = worker->runStep(QStringLiteral("/repo"), [&queuedRan] {
        queuedRan = true;
        return 2;
    });
    worker.reset();
    EXPECT_EQ(awaitTask(std::move(first)), 1);
    EXPECT_EQ(awaitTask(std::move(queued)), 0);
    EXPECT_FALSE(queuedRan);
}

} // namespace
} // namespace corvane::test
