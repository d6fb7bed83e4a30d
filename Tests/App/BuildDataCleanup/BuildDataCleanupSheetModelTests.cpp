/*
 * Runs the cleanup model without its window against real folders below the test's own root. The
 * tests follow it from scan to report, through confirmation and removal to completion, and check
 * which footer buttons are offered on the way. Some start work as the window would, with show() or
 * the press methods, and then wait or look at the state in between. Others await runScan() or
 * runRemoval() directly when only the outcome matters.
 */
#include "BuildData/BuildDataPath.h"
#include "BuildData/FormattedByteCount.h"
#include "BuildDataCleanup/BuildDataCleanupSheetModel.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace corvane::test {
namespace {

using Content = BuildDataCleanupSheetModel::Content;

class SheetModelTest : public IsolatedTest {
protected:
    RemoteProject project(const QString& name) {
        // Project folders and buildData() share the same "projects" parent, so
        // buildData("App/DerivedData") lands inside project("App"). Each call makes a new id, so a
        // test keeps the returned value when it compares ids later.
        const QString path = env.root() + "/projects/" + name;
        QDir().mkpath(path);
        return RemoteProject{QUuid::createUuid(), name, path, {}, {}};
    }
    // A build-data folder holding one file of `bytes` bytes.
    QString buildData(const QString& relative, int bytes = 5000) {
        const QString path = env.root() + "/projects/" + relative;
        QDir().mkpath(path);
        QFile file(path + "/payload.o");
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return path;
    }
    static void finishScan(BuildDataCleanupSheetModel& model) {
        // Waiting this way keeps the event loop running. A timeout ends only this helper and marks
        // the test as failed; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isScanning(); }, otherProcessWait));
    }
    // The footer as a person sees it: each button present, "(off)" when disabled.
    static QStringList footer(const BuildDataCleanupSheetModel& model) {
        QStringList buttons;
        const auto add = [&](bool shown, bool enabled, const char* name) {
            if (shown)
                buttons.append(QString(name) + (enabled ? "" : " (off)"));
        };
        add(model.showsRescan(), model.rescanEnabled(), "Rescan");
        // Close is present in every state, so only its enabled flag is asked for.
        add(true, model.closeEnabled(), "Close");
        add(model.showsRemove(), model.removeEnabled(), "Remove");
        return buttons;
    }
};

TEST_F(SheetModelTest, OnlyProjectsWithDataGetRowsAndTheTileCountsAllProjects) {
    const auto first = project("First");
    const auto second = project("Second");
    const auto third = project("Third");
    buildData("Second/DerivedData");
    buildData("Second/build/export", 20000);
    BuildDataCleanupSheetModel model({first, second, third});
    // The model reports scanning before show() is called, so there is no separate idle state to
    // handle.
    EXPECT_EQ(model.content(), Content::scanning);
    EXPECT_EQ(footer(model), QStringList{"Close"});

    model.show();
    finishScan(model);
    EXPECT_EQ(model.content(), Content::report);
    const auto rows = model.projectSummaries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, second.id);
    EXPECT_EQ(rows[0].name, "Second");
    EXPECT_EQ(rows[0].path, normalizedBuildDataPath(second.path));
    EXPECT_EQ(rows[0].targetCount, 2);
    // One project with data out of the three passed in. First and Third have empty folders and get
    // no row.
    EXPECT_EQ(model.projectCountText(), "1 / 3");
    EXPECT_EQ(model.targetCountText(), "2");
    EXPECT_EQ(model.totalSizeText(), model.rowSizeText(rows[0]));
    EXPECT_EQ(model.issueCount(), 0);
    EXPECT_TRUE(model.issueLine().isEmpty());
    EXPECT_EQ(footer(model), (QStringList{"Rescan", "Close", "Remove"}));
}

TEST_F(SheetModelTest, AnItemOfTwoProjectsCountsOnceInTotalsAndInBothRows) {
    const auto outer = project("Outer");
    const auto inner = project("Outer/Inner");
    // The folders of these two projects are never created; each missing one is counted as an issue
    // below.
    const auto missing = RemoteProject{QUuid::createUuid(), "Gone", env.root() + "/gone", {}, {}};
    const auto missingToo = RemoteProject{QUuid::createUuid(), "Gone too", env.root() + "/gone2", {}, {}};
    buildData("Outer/Inner/DerivedData");
    BuildDataCleanupSheetModel model({outer, inner, missing, missingToo});
    awaitVoidTask(model.runScan());
    const auto rows = model.projectSummaries();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].byteCount, rows[1].byteCount);
    // Inner lies inside Outer, so the single folder belongs to both rows. Adding up the rows would
    // count it twice, hence one target and a total equal to one row's size.
    EXPECT_EQ(model.targetCountText(), "1");
    EXPECT_EQ(model.projectCountText(), "2 / 4");
    EXPECT_EQ(model.totalSizeText(), formattedByteCount(rows[0].byteCount));
    EXPECT_EQ(model.issueCount(), 2);
    EXPECT_FALSE(model.issueLine().isEmpty());
}

TEST_F(SheetModelTest, NoProjectsAndNothingFoundOfferOnlyClose) {
    BuildDataCleanupSheetModel empty({});
    awaitVoidTask(empty.runScan());
    EXPECT_EQ(empty.content(), Content::noProjects);
    // Even without projects the scan ends with a report, only an empty one. An empty list and
    // projects without data are still told apart by their content state.
    ASSERT_TRUE(empty.report());
    EXPECT_TRUE(empty.report()->artifacts.isEmpty());
    EXPECT_EQ(footer(empty), QStringList{"Close"});

    BuildDataCleanupSheetModel clean({project("Clean")});
    awaitVoidTask(clean.runScan());
    EXPECT_EQ(clean.content(), Content::nothingFound);
    EXPECT_EQ(footer(clean), QStringList{"Close"});
}

TEST_F(SheetModelTest, RemovalIsConfirmedCannotBeClosedAndEndsComplete) {
    const auto app = project("App");
    const QString data = buildData("App/DerivedData");
    BuildDataCleanupSheetModel model({app});
    awaitVoidTask(model.runScan());
    ASSERT_EQ(model.content(), Content::report);

    model.pressRemove();
    EXPECT_TRUE(model.showsRemovalConfirmation());
    ASSERT_TRUE(model.confirmationMessage());
    model.cancelRemovalConfirmation();
    EXPECT_FALSE(model.showsRemovalConfirmation());
    EXPECT_TRUE(QFileInfo::exists(data));

    // Attached before the removal starts, so it covers both the refused close and the accepted one
    // at the end.
    QSignalSpy closed(&model, &BuildDataCleanupSheetModel::closed);
    model.pressRemove();
    model.confirmRemoval();
    EXPECT_FALSE(model.showsRemovalConfirmation());
    // Checked right after confirming, before the event loop runs again, so the removal is still
    // under way for the following checks.
    ASSERT_TRUE(model.isRemoving());
    EXPECT_EQ(model.content(), Content::report);
    EXPECT_TRUE(model.removeShowsSpinner());
    EXPECT_EQ(footer(model), (QStringList{"Rescan (off)", "Close (off)", "Remove (off)"}));
    // A refused close returns false and emits no signal.
    EXPECT_FALSE(model.requestClose());
    EXPECT_TRUE(closed.isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRemoving(); }, otherProcessWait));
    EXPECT_EQ(model.content(), Content::complete);
    EXPECT_FALSE(model.completedWithFailures());
    EXPECT_EQ(model.completionFailureLine(), std::nullopt);
    EXPECT_EQ(model.removalResult()->removedArtifacts.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_EQ(footer(model), QStringList{"Close"});
    // Once complete, Remove is no longer offered, and pressing it must not bring the question
    // back.
    model.pressRemove();
    EXPECT_FALSE(model.showsRemovalConfirmation());
    EXPECT_TRUE(model.requestClose());
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(SheetModelTest, AnItemThatTurnedIntoALinkIsAFailureOfTheRemoval) {
    const auto app = project("App");
    const QString data = buildData("App/DerivedData");
    const QString elsewhere = buildData("Elsewhere/DerivedData");
    BuildDataCleanupSheetModel model({app});
    awaitVoidTask(model.runScan());
    // The swap happens after the scan, so the report still names this path although it is now a
    // link to another folder.
    ASSERT_TRUE(QDir(data).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(data).constData()), 0);

    // Starts the removal directly, without the confirmation step.
    awaitVoidTask(model.runRemoval());
    EXPECT_EQ(model.content(), Content::complete);
    EXPECT_TRUE(model.completedWithFailures());
    EXPECT_TRUE(model.completionFailureLine());
    // The removal must not follow the link: the file in the folder it points to has to survive.
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/payload.o"));
}

TEST_F(SheetModelTest, RescanKeepsRemoveWithTheOldTotalUntilTheNewReport) {
    const auto app = project("App");
    buildData("App/DerivedData");
    BuildDataCleanupSheetModel model({app});
    awaitVoidTask(model.runScan());
    const QString oldTotal = model.totalSizeText();
    const QString oldTitle = model.removeTitle();
    // Added after the first scan, so only the rescan can find it. At 400000 bytes against 5000 it
    // is large enough to change the formatted total.
    buildData("App/RunDerivedData", 400000);

    model.pressRescan();
    EXPECT_EQ(model.content(), Content::scanning);
    // During a rescan Remove stays enabled and keeps the old report's figures, whereas during a
    // first scan it is not shown at all.
    EXPECT_EQ(footer(model), (QStringList{"Rescan (off)", "Close", "Remove"}));
    EXPECT_EQ(model.totalSizeText(), oldTotal);
    EXPECT_EQ(model.removeTitle(), oldTitle);
    model.pressRescan(); // disabled: no second scan
    finishScan(model);
    EXPECT_EQ(model.content(), Content::report);
    EXPECT_EQ(model.targetCountText(), "2");
    EXPECT_NE(model.totalSizeText(), oldTotal);
}

TEST_F(SheetModelTest, ClosingDuringAScanStopsItAndLeavesTheStateAlone) {
    // Forty folders give the scan some work to do when the close arrives.
    for (int i = 0; i < 40; ++i)
        buildData(QString("App/DerivedData/Module%1").arg(i));
    BuildDataCleanupSheetModel model({project("App")});
    model.show();
    // Created after show(), so the signals of the scan's start are not counted.
    QSignalSpy changed(&model, &BuildDataCleanupSheetModel::changed);
    EXPECT_TRUE(model.requestClose());
    EXPECT_TRUE(model.isClosed());
    holdStill([&] { return changed.count(); }, std::chrono::milliseconds(300));
    EXPECT_TRUE(changed.isEmpty());
    // Closing does not reset the flag, so waiting for isScanning() to turn false after a close
    // would only run into the timeout.
    EXPECT_TRUE(model.isScanning());
    EXPECT_FALSE(model.report());
    // A closed model ignores the request instead of starting another scan.
    model.pressRescan();
    EXPECT_TRUE(changed.isEmpty());
}

} // namespace
} // namespace corvane::test
