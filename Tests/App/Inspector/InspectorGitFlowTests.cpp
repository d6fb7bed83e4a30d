// The inspector model against the real git behind a spy: refresh generations, the monitor's beat, the
// command flow's banner, and git steps that never overlap.
#include "InspectorTestSupport.h"

#include "Inspector/InspectorSettings.h"
#include "Localization/LocalizedText.h"
#include "Support/Waits.h"

#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

using Reason = BridgeInspectorModel::GitRefreshReason;
using namespace std::chrono_literals;

// Fetches from the same App table as the banner texts under test, so expectations follow the
// localized wording instead of repeating it.
QString text(const QString& key, const QStringList& arguments = {}) {
    return localizedText(key, QStringLiteral("App"), arguments);
}

// Dereferences the snapshot unchecked, so it may be called only once a load has been applied. Path
// and scope must both match, which is how a test tells an unstaged a.txt from a staged one.
// Several tests dereference the result directly and so rely on the file having been modified
// before the load.
std::optional<BridgeGitScopedChange> changeAt(const BridgeInspectorModel& model, const QString& path,
                                              BridgeGitChangeScope scope) {
    for (const auto& change : model.gitSnapshot()->scopedChanges())
        if (change.path == path && change.scope == scope)
            return change;
    return std::nullopt;
}

class InspectorGitFlowTest : public InspectorTest {
protected:
    // A model shown on the git tab with a loaded snapshot of `folder`.
    std::unique_ptr<BridgeInspectorModel> shownOnGit(const QString& folder) {
        (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
        // The tab setting is written before the model is built and shown. Without it the model
        // stays on the files tab, where appear() loads nothing, and there would be no snapshot to
        // wait for.
        auto model = makeModel(project(folder));
        model->appear();
        waitForQuiet(*model);
        return model;
    }

    // Tells refreshes apart by the reason carried as the signal's first argument, so a monitor
    // beat is not mistaken for the reload after a command.
    int appliedCount(const QSignalSpy& spy, Reason reason) const {
        return int(std::count_if(spy.begin(), spy.end(), [&](const QList<QVariant>& arguments) {
            return arguments.at(0).value<Reason>() == reason;
        }));
    }
};

TEST_F(InspectorGitFlowTest, OfTwoManualRefreshesOnlyTheSecondIsApplied) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    auto model = makeModel(project(folder));
    model->appear(); // on the files tab: nothing loads yet
    ASSERT_FALSE(model->hasGitRefreshTask());
    // Both spies are attached before the first refresh, because QSignalSpy records only what is
    // emitted after its construction.
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);
    QSignalSpy dropped(model.get(), &BridgeInspectorModel::gitResultDropped);

    delayNextGitCall(1.5);
    model->refreshGitSnapshot(Reason::manual);
    // The .taken file shows that a git call of the first refresh has used up the delay. Starting
    // the second refresh earlier could let that one take the delay instead, and the two loads
    // would end in the wrong order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(delayToken + QStringLiteral(".taken")); },
                                otherProcessWait));
    model->refreshGitSnapshot(Reason::manual);
    EXPECT_TRUE(model->isGitRefreshing());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !applied.isEmpty(); }, otherProcessWait));
    // The refresh state belongs to the newest request: it is cleared as soon as the second load is
    // applied, even if the delayed one is still running.
    EXPECT_FALSE(model->isGitRefreshing());
    EXPECT_FALSE(model->hasGitRefreshTask());
    // The first, delayed load ends afterwards and changes nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dropped.isEmpty(); }, otherProcessWait));
    // Still one after the drop, so the late result was discarded rather than applied over the
    // newer snapshot.
    EXPECT_EQ(applied.size(), 1);
    EXPECT_FALSE(model->isGitRefreshing());
    ASSERT_TRUE(model->gitSnapshot());
    EXPECT_EQ(model->gitSnapshot()->root, folder);
}

TEST_F(InspectorGitFlowTest, TheMonitorRefreshesEveryTwoSecondsAndSkipsItsTurnWhileSomethingIsOpenOrRuns) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    auto model = shownOnGit(folder);
    ASSERT_TRUE(model->hasGitMonitorTask());
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);

    // The clock moves only by hand, so 1999 ms plus 1 ms hits the 2000 ms boundary exactly and a
    // beat that is early or late by a millisecond fails.
    clock.advance(1999ms);
    EXPECT_FALSE(model->hasGitRefreshTask()) << "the first beat comes 2 s after the start";
    clock.advance(1ms);
    EXPECT_TRUE(model->hasGitRefreshTask());
    EXPECT_FALSE(model->isGitRefreshing()) << "the monitor never shows the spinner";
    // Advancing the clock only starts the load. Git itself runs in real time, so the test has to
    // wait before it counts applied snapshots.
    waitForQuiet(*model);
    EXPECT_EQ(appliedCount(applied, Reason::monitor), 1);
    clock.advance(2000ms);
    waitForQuiet(*model);
    EXPECT_EQ(appliedCount(applied, Reason::monitor), 2);

    BridgeInspectorFileNode node;
    node.id = folder + QStringLiteral("/a.txt");
    const BridgeGitDiffPreviewRequest diff{folder, {}, QUuid::createUuid()};
    const BridgeGitCommitChangesPreviewRequest commit{folder, QStringLiteral("abc"), QStringLiteral("first")};
    // Each row opens one state that must hold the monitor back and then closes it again. The name
    // goes into the trace, so a failure inside the loop tells which row it came from.
    const struct {
        const char* what;
        std::function<void()> open;
        std::function<void()> close;
    } busy[] = {
        {"file preview", [&] { model->setPreviewItem(node); }, [&] { model->setPreviewItem(std::nullopt); }},
        {"diff preview", [&] { model->setGitDiffPreview(diff); },
         [&] { model->setGitDiffPreview(std::nullopt); }},
        {"commit changes", [&] { model->setGitCommitChangesPreview(commit); },
         [&] { model->setGitCommitChangesPreview(std::nullopt); }},
        {"command progress",
         [&] { model->beginGitCommand(QStringLiteral("Fetch"), BridgeGitCommandFeedbackTone::safe); },
         [&] { model->dismissGitCommandFeedback(); }},
    };
    for (const auto& row : busy) {
        SCOPED_TRACE(row.what);
        row.open();
        // Read after the state was opened, so that only the beat can change it. An unchanged
        // generation also rules out a refresh that began and was already over when the task was
        // checked.
        const qint64 generation = model->gitRefreshGeneration();
        clock.advance(2000ms);
        EXPECT_FALSE(model->hasGitRefreshTask());
        EXPECT_EQ(model->gitRefreshGeneration(), generation);
        row.close();
        // If the progress is still set after the row's close step, it has to be ended here, or the
        // beat after the loop would be skipped as well.
        if (model->gitCommandProgress())
            model->finishGitCommand(std::nullopt);
    }
    // The count is taken as a baseline, so the check below measures just this one beat: closing
    // everything must let the monitor resume.
    const int before = appliedCount(applied, Reason::monitor);
    clock.advance(2000ms);
    waitForQuiet(*model);
    EXPECT_EQ(appliedCount(applied, Reason::monitor), before + 1);

    // A manual refresh in flight: the beat passes without stacking a second one.
    model->refreshGitSnapshot(Reason::manual);
    // Read after the manual refresh has started, so its own new generation is already included and
    // any further change would come from the beat.
    const qint64 generation = model->gitRefreshGeneration();
    clock.advance(2000ms);
    EXPECT_EQ(model->gitRefreshGeneration(), generation);
    waitForQuiet(*model);

    // Leaving the git tab ends the monitor. The 4000 ms that follow would cover two beats if it
    // were still running.
    model->setSelectedTab(BridgeInspectorTab::files);
    EXPECT_FALSE(model->hasGitMonitorTask());
    clock.advance(4000ms);
    EXPECT_FALSE(model->hasGitRefreshTask());
}

TEST_F(InspectorGitFlowTest, AStageShowsProgressThenSuccessForFiveSeconds) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    writeFile(folder + QStringLiteral("/a.txt"), "changed\n");
    auto model = shownOnGit(folder);
    const auto change = changeAt(*model, QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree);
    ASSERT_TRUE(change);
    // Created after the initial load, so that load is not among the recorded signals.
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);

    model->stageGitChanges({*change});
    const QString title = text(QStringLiteral("inspector.git.action.stage"));
    // Checked before any waiting: the progress banner must be up as soon as stageGitChanges
    // returns, not only once git has started.
    ASSERT_TRUE(model->gitCommandFeedback());
    EXPECT_EQ(*model->gitCommandFeedback(),
              (BridgeGitCommandFeedback{BridgeGitCommandFeedback::Status::progress,
                                        text(QStringLiteral("inspector.git.progress"), {title}),
                                        BridgeGitCommandFeedbackTone::safe}));
    EXPECT_TRUE(model->isGitCommandRunning());
    waitForQuiet(*model);

    ASSERT_TRUE(model->gitCommandFeedback());
    EXPECT_EQ(model->gitCommandFeedback()->status, BridgeGitCommandFeedback::Status::success);
    EXPECT_EQ(model->gitCommandFeedback()->message, text(QStringLiteral("inspector.git.success"), {title}));
    // Asks the repository's index itself, so the success banner is backed by what git really
    // staged.
    EXPECT_EQ(
        git(folder, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}),
        "a.txt\n");
    EXPECT_TRUE(changeAt(*model, QStringLiteral("a.txt"), BridgeGitChangeScope::staged));
    EXPECT_EQ(appliedCount(applied, Reason::command), 1);
    const auto records = spyRecords();
    // The reload runs git too, so the log is filtered by the full argument list. The "--" ends
    // git's options, so whatever follows is read as a path. One match means the stage was not
    // repeated.
    const auto stageRuns = std::count_if(records.begin(), records.end(), [](const SpyRecord& record) {
        return record.arguments ==
               QStringList{QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("a.txt")};
    });
    EXPECT_EQ(stageRuns, 1);

    // 4999 ms plus 1 ms makes the five seconds exactly: the success is still shown one millisecond
    // before the end and gone at it.
    clock.advance(4999ms);
    EXPECT_TRUE(model->gitCommandSuccess());
    clock.advance(1ms);
    EXPECT_FALSE(model->gitCommandSuccess());
    EXPECT_FALSE(model->gitCommandFeedback());
}

TEST_F(InspectorGitFlowTest, AFailingCheckoutShowsGitsTrimmedErrorAndReloadsAllTheSame) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    auto model = shownOnGit(folder);
    QSignalSpy applied(model.get(), &BridgeInspectorModel::snapshotApplied);

    // The repository has neither a branch nor a file named nope, so git refuses the checkout with
    // its pathspec error.
    model->checkoutGitBranch(BridgeGitBranch{QStringLiteral("nope"), BridgeGitBranchKind::local, {}, false});
    waitForQuiet(*model);

    ASSERT_TRUE(model->gitCommandFeedback());
    EXPECT_EQ(model->gitCommandFeedback()->status, BridgeGitCommandFeedback::Status::failure);
    const QString error = *model->gitCommandError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("error: pathspec 'nope' did not match")))
        << error.toStdString();
    // Git ends its error output with a newline. Comparing the text with its own trimmed copy shows
    // that no outer whitespace reaches the banner.
    EXPECT_EQ(error, error.trimmed());
    EXPECT_EQ(appliedCount(applied, Reason::command), 1);
    // A failure stays until it is closed.
    clock.advance(10s);
    EXPECT_TRUE(model->gitCommandError());
    model->dismissGitCommandFeedback();
    EXPECT_FALSE(model->gitCommandFeedback());
}

TEST_F(InspectorGitFlowTest, AProjectChangeDuringACommandLeavesNoBannerNoOldSnapshotAndTheFirstLimit) {
    const QString first = makeRepository(QStringLiteral("first"), {{QStringLiteral("a.txt"), "a\n"}});
    // With the repository's first commit this makes 46, more than the 40 loaded at first, so there
    // is more history to load.
    commitEmpty(first, 45);
    const QString second = makeRepository(QStringLiteral("second"), {{QStringLiteral("b.txt"), "b\n"}});
    writeFile(first + QStringLiteral("/a.txt"), "changed\n");
    auto model = shownOnGit(first);
    // Loading more works only in the repositories section, so the mode has to be set before the
    // limit can grow from 40 to 80.
    model->setSelectedGitNavigatorMode(BridgeGitNavigatorMode::repositories);
    model->loadMoreGitHistory();
    EXPECT_EQ(model->gitCommitHistoryLimit(), 80);
    waitForQuiet(*model);
    QSignalSpy dropped(model.get(), &BridgeInspectorModel::gitResultDropped);

    // Holds the stage command back, so that the project changes while it is still in flight.
    delayNextGitCall(1.0);
    model->stageGitChanges({*changeAt(*model, QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree)});
    ASSERT_TRUE(model->gitCommandProgress());
    model->setProject(project(second));

    // Nothing is waited for between setProject and these checks, so banner, snapshot and raised
    // limit must all be reset within the call itself.
    EXPECT_FALSE(model->gitCommandFeedback());
    EXPECT_FALSE(model->gitSnapshot());
    EXPECT_EQ(model->gitCommitHistoryLimit(), 40);
    // The old command's result has to arrive and be dropped first. Otherwise the checks below
    // could pass merely because it had not come back yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dropped.isEmpty(); }, otherProcessWait));
    waitForQuiet(*model);
    EXPECT_FALSE(model->gitCommandFeedback());
    EXPECT_EQ(model->gitSnapshot()->root, second);
    // The old git still ran to its end in its own repository.
    EXPECT_EQ(git(first, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}),
              "a.txt\n");
}

TEST_F(InspectorGitFlowTest, TwoQuickActionsRunTheirGitOneAfterTheOther) {
    const QString folder = makeRepository(
        QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    writeFile(folder + QStringLiteral("/a.txt"), "changed\n");
    writeFile(folder + QStringLiteral("/b.txt"), "changed\n");
    auto model = shownOnGit(folder);
    model->stopGitMonitor();
    // Deleting the log removes the calls of the initial load, so the records read later begin with
    // the two stage actions.
    QFile::remove(spyLog);

    // The first call is held back long enough for the second action to overtake it if the steps
    // were not queued.
    delayNextGitCall(1.0);
    model->stageGitChanges({*changeAt(*model, QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree)});
    model->stageGitChanges({*changeAt(*model, QStringLiteral("b.txt"), BridgeGitChangeScope::workingTree)});
    EXPECT_EQ(model->gitCommandProgress(), text(QStringLiteral("inspector.git.progress"),
                                                {text(QStringLiteral("inspector.git.action.stage"))}));
    waitForQuiet(*model);
    // Proves that the delay was really used. Without it the two steps might simply have been too
    // quick to overlap, and the order check would say little.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(delayToken + QStringLiteral(".taken")); },
                                otherProcessWait));

    const auto records = spyRecords();
    // value(0) gives an empty string for a record without arguments, where at(0) would be out of
    // range.
    const auto second = std::find_if(records.begin(), records.end(), [](const SpyRecord& record) {
        return record.arguments.value(0) == QLatin1String("add") &&
               record.arguments.contains(QStringLiteral("b.txt"));
    });
    ASSERT_NE(second, records.end());
    // Every call that began before the second add must have ended by the time it starts. If that
    // add starts at 1200, a call from 100 to 1100 passes and one from 100 to 1300 fails. Equal
    // times are allowed, since one step may start in the same tick in which the last one ended.
    for (const auto& record : records) {
        if (record.start < second->start) {
            EXPECT_LE(record.end, second->start) << record.arguments.join(QLatin1Char(' ')).toStdString();
        }
    }
    EXPECT_EQ(
        git(folder, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}),
        "a.txt\nb.txt\n");
    EXPECT_EQ(model->gitCommandFeedback()->status, BridgeGitCommandFeedback::Status::success);
}

TEST_F(InspectorGitFlowTest, LoadingMoreAfterAnActionsReloadNeverShortensTheHistory) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    // 130 empty commits and the repository's first one make 131, enough to go past both the 40 of
    // the first load and the 120 of the reload after an action.
    commitEmpty(folder, 130);
    writeFile(folder + QStringLiteral("/a.txt"), "changed\n");
    auto model = shownOnGit(folder);
    model->stopGitMonitor();
    EXPECT_EQ(model->gitSnapshot()->commits.size(), 40);
    model->stageGitChanges({*changeAt(*model, QStringLiteral("a.txt"), BridgeGitChangeScope::workingTree)});
    waitForQuiet(*model);
    EXPECT_EQ(model->gitSnapshot()->commits.size(), 120);

    model->loadMoreGitHistory();
    EXPECT_FALSE(model->hasGitRefreshTask()) << "only in the repositories section";
    model->setSelectedGitNavigatorMode(BridgeGitNavigatorMode::repositories);
    model->loadMoreGitHistory();
    // 160 is the 120 commits already loaded plus a step of 40. Stepping from the first limit would
    // give 80 and cut the visible list.
    EXPECT_EQ(model->gitCommitHistoryLimit(), 160);
    waitForQuiet(*model);
    // The limit of 160 exceeds the 131 commits that exist, so the whole history is loaded and
    // nothing more can be offered.
    EXPECT_EQ(model->gitSnapshot()->commits.size(), 131);
    EXPECT_FALSE(model->canLoadMoreCommits());
}

TEST_F(InspectorGitFlowTest, AfterAConfirmationTheProjectAndRepositoryAreCheckedAgain) {
    // Makes confirmGitAction callable from the test and inherits the constructors, so the model
    // under test otherwise behaves like the real one.
    struct ConfirmingModel : BridgeInspectorModel {
        using BridgeInspectorModel::BridgeInspectorModel;
        using BridgeInspectorModel::confirmGitAction;
    };
    const QString first = makeRepository(QStringLiteral("first"), {});
    const QString second = makeRepository(QStringLiteral("second"), {});
    (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
    ConfirmingModel model(project(first), services());
    model.appear();
    waitForQuiet(model);
    const InspectorConfirmation question{
        QStringLiteral("Discard?"), {}, QStringLiteral("Discard"), QStringLiteral("Cancel"), true};

    // The handler is replaced after the model was built, so the model has to reach the current one
    // at each question. These two cases show that the plain answer is passed through while the
    // project stays the same.
    confirm = [](const InspectorConfirmation&) { return true; };
    EXPECT_TRUE(model.confirmGitAction(question));
    confirm = [](const InspectorConfirmation&) { return false; };
    EXPECT_FALSE(model.confirmGitAction(question));
    // The project changed while the question was up.
    confirm = [&](const InspectorConfirmation&) {
        model.setProject(project(second));
        return true;
    };
    // The handler answered yes, so the false can come only from the check made after it returned.
    EXPECT_FALSE(model.confirmGitAction(question));
}

} // namespace
} // namespace corvane::test
