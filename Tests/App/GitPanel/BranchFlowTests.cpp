/*
 * Drives the branch flow button, its popover view and the tag list against real git repositories
 * built by shell scripts. A test makes a repository, reads it into a snapshot, hands that to a
 * widget with setState, and then clicks, types or scrolls as a user would. The widgets report back
 * through callbacks that write to the fixture, so the checks compare recorded calls with ids taken
 * from the same snapshot or from git itself. Widgets must get their state and be shown before
 * their geometry or popovers are examined.
 */
#include "GitPanel/BridgeGitBranchFlowButton.h"
#include "GitPanel/BridgeGitBranchFlowView.h"
#include "GitPanel/BridgeGitCommitListModel.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/BridgeGitTagPopoverView.h"
#include "GitPanelTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace corvane::test {
namespace {

class BranchFlowTest : public GitPanelTest {
protected:
    // The callbacks capture the fixture, not copies of its fields, so a widget given them must not
    // outlive the test. The tests keep their widgets as locals for that reason.
    BridgeGitBranchFlowActions recordingActions() {
        BridgeGitBranchFlowActions actions;
        actions.copyID = [this](const QString& id) { calls.append({"copyID", id}); };
        actions.showChanges = [this](const QString& id, const QString& title) {
            // The record has room for one string, so id and title are joined by a space; the tag
            // test expects the commit id, a space and the tag name.
            calls.append({"showChanges", id + " " + title});
        };
        actions.selectCommit = [this](const BridgeGitCommit& commit) {
            calls.append({"selectCommit", commit.id});
        };
        actions.loadMoreCommits = [this] { ++loadMoreCalls; };
        actions.createTag = [this](const BridgeGitCommit& commit) { calls.append({"createTag", commit.id}); };
        // Reading and writing go to the same field, so the composer and the test see one shared
        // name.
        actions.readNewTagName = [this] { return newTagName; };
        actions.writeNewTagName = [this](const QString& name) { newTagName = name; };
        return actions;
    }

    // Keys the entries by object name, so checks do not depend on their order or wording.
    // Separators are left out, which lets the map's size count the real entries. Looking up an
    // absent name with [] yields a null action, so names must exist before they are triggered.
    QMap<QString, QAction*> entries(QMenu* menu) {
        QMap<QString, QAction*> result;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                result.insert(action->objectName(), action);
        return result;
    }

    QList<std::pair<QString, QString>> calls;
    int loadMoreCalls = 0;
    // Starts non-empty so that finding it empty later proves the composer cleared it.
    QString newTagName = "earlier";
};

TEST_F(BranchFlowTest, TheButtonOpensTheFlowOverTheHistory) {
    const QString repository = makeRepository("repo");
    // The first commit, one on feature, one on main and the merge make the four commits expected
    // below. The branches main, feature, a, b, c and d make six.
    runGitScript("git checkout -qb feature && echo f > f && git add f && git commit -qm feature && "
                 "git checkout -q main && echo m > m && git add m && git commit -qm main && "
                 "git merge -q --no-edit feature && for b in a b c d; do git branch $b; done && "
                 "echo s >> m && echo u > u && git stash push -q --include-untracked -m third",
                 repository);
    // The stash's own three commits are not part of the history the flow counts and lists.
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    BridgeGitBranchFlowButton button(recordingActions());
    // The last two flags say whether more commits can be loaded and whether a command is running.
    button.setState(snapshot, std::nullopt, std::nullopt, false, false);
    button.show();
    // The count is the last word of the accessible name, hence section with index -1.
    EXPECT_EQ(button.findChild<QWidget*>("gitCommitsPill")->accessibleName().section(' ', -1), "4");
    QTest::mouseClick(button.findChild<QPushButton*>("gitBranchFlowButton"), Qt::LeftButton);
    ASSERT_NE(button.popover(), nullptr);
    EXPECT_EQ(button.popover()->size(), QSize(420, 520));
    BridgeGitBranchFlowView* view = button.flowView();
    ASSERT_NE(view, nullptr);
    // Stays attached for the rest of the test, so the later setState is checked for model
    // consistency too; a violation aborts the run at once.
    QAbstractItemModelTester tester(view->commitModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(view->commitModel()->rowCount(), 4);
    EXPECT_EQ(view->commitModel()->graphWidth(), 34);

    // Six local branches: five chips and +1.
    QWidget* locals = view->findChild<QWidget*>("gitLocalRefs");
    EXPECT_EQ(locals->findChildren<QPushButton*>("gitRefChip").size(), 5);
    EXPECT_EQ(locals->findChild<QLabel*>("gitRefOverflow")->text(), "+1");

    // Every row is one 76-pixel band of the graph, however much it holds.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(view->commitList()->visualRect(view->commitModel()->index(row)).height(), 76);

    // A click selects the commit; its menu copies the full id.
    const QRect first = view->commitList()->visualRect(view->commitModel()->index(0));
    // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
    // list.
    QTest::mouseClick(view->commitList()->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), (std::pair<QString, QString>{"selectCommit", snapshot.commits.first().id}));
    entries(view->buildCommitMenu(0))["copyCommitID"]->trigger();
    EXPECT_EQ(calls.last(), (std::pair<QString, QString>{"copyID", snapshot.commits.first().id}));

    // The tag composer empties the shared name, selects the commit and hands over the commit.
    calls.clear();
    // Row 1 differs from the row clicked before, so a leftover selection could not pass for this
    // one. Clearing the calls first allows the exact comparison below, which also fixes the order:
    // select, then create.
    entries(view->buildCommitMenu(1))["createTag"]->trigger();
    EXPECT_EQ(newTagName, "");
    ASSERT_NE(view->tagComposer(), nullptr);
    QTest::keyClicks(view->tagComposer()->findChild<QLineEdit*>("gitTagComposerName"), "v1");
    QTest::keyClick(view->tagComposer()->findChild<QLineEdit*>("gitTagComposerName"), Qt::Key_Return);
    EXPECT_EQ(newTagName, "v1");
    EXPECT_EQ(calls, (QList<std::pair<QString, QString>>{{"selectCommit", snapshot.commits.at(1).id},
                                                         {"createTag", snapshot.commits.at(1).id}}));

    // While a command runs, the commit menu keeps copying and showing changes only.
    button.setState(snapshot, std::nullopt, std::nullopt, false, true);
    auto running = entries(view->buildCommitMenu(0));
    EXPECT_TRUE(running["copyCommitID"]->isEnabled());
    EXPECT_TRUE(running["showChanges"]->isEnabled());
    EXPECT_FALSE(running["createTag"]->isEnabled());
    EXPECT_FALSE(running["cherryPick"]->isEnabled());
}

TEST_F(BranchFlowTest, TheTagListShowsEveryTagAndItsMenusCopyTheTagObjectsID) {
    const QString repository = makeRepository("repo");
    // A lightweight tag is just a name for a commit, while an annotated one is a git object with
    // its own id. The long name forces the label to be shortened.
    runGitScript("git tag light && git tag -a annotated -m note && "
                 "git tag release-with-a-name-far-longer-than-the-popover-is-wide",
                 repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    BridgeGitBranchFlowView view(recordingActions());
    view.setState(snapshot, std::nullopt, std::nullopt, false, false);
    view.show();
    EXPECT_EQ(view.tagListButton()->text(), "3");
    QTest::mouseClick(view.tagListButton(), Qt::LeftButton);
    ASSERT_NE(view.tagListPopover(), nullptr);
    auto* list = view.tagListPopover()->findChild<BridgeGitTagPopoverView*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->width(), 260);
    QStringList names;
    for (BridgeGitTagChip* chip : list->chips())
        names.append(chip->tag().name);
    // The expected names come from the snapshot in its own order, so a list that sorted or dropped
    // tags would fail.
    QStringList expected;
    for (const BridgeGitTag& tag : snapshot.tags)
        expected.append(tag.name);
    EXPECT_EQ(names, expected) << "the snapshot's order";

    for (BridgeGitTagChip* chip : list->chips()) {
        const BridgeGitTag& tag = chip->tag();
        calls.clear();
        auto menu = entries(chip->buildMenu());
        // The annotated tag has one entry more than the other two.
        EXPECT_EQ(menu.size(), tag.name == "annotated" ? 3 : 2) << tag.name.toStdString();
        menu["copyTagID"]->trigger();
        // For the annotated tag rev-parse prints the tag object's id, not the commit's. Showing
        // changes, checked next, must pass the commit id instead, so the two entries differ there.
        EXPECT_EQ(calls.last().second, runGitScript("git rev-parse " + tag.name, repository).trimmed());
        menu["showChanges"]->trigger();
        EXPECT_EQ(calls.last().second, tag.commitID + " " + tag.name);
        const QString name = chip->findChild<QLabel*>("gitTagName")->text();
        EXPECT_FALSE(name.contains('\n'));
        if (tag.name.startsWith("release")) {
            EXPECT_TRUE(name.contains(QChar(0x2026))) << "cut in the middle: " << name.toStdString();
        }
    }
    // The same button closes the popover again. Pending events run before the check so that any
    // posted part of the closing is done.
    QTest::mouseClick(view.tagListButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.tagListPopover(), nullptr);

    // Without tags: the count 0 and the empty text, no list.
    const BridgeGitRepositorySnapshot bare = readSnapshot(makeRepository("bare"));
    // Built directly with no callbacks set, which is enough because nothing is triggered here.
    BridgeGitTagPopoverView empty(bare, {});
    EXPECT_EQ(empty.findChild<QLabel*>("gitTagCount")->text(), "0");
    EXPECT_NE(empty.findChild<QLabel*>("gitTagsEmpty"), nullptr);
    EXPECT_TRUE(empty.chips().isEmpty());
}

TEST_F(BranchFlowTest, ReachingTheEndAsksForMoreOncePerArrival) {
    const QString repository = makeRepository("repo");
    // With the repository's first commit this makes 60, more than the first reading of 40 and
    // fewer than the second of 80.
    runGitScript("for i in $(seq 1 59); do echo $i >> README && git commit -qam c$i; done", repository);
    BridgeGitBranchFlowView view(recordingActions());
    // At 76 pixels a row, 40 commits need 3040 pixels, far more than the 520 given, so there is an
    // end to scroll to.
    view.resize(420, 520);
    view.setState(readSnapshot(repository, 40), std::nullopt, std::nullopt, true, false);
    view.show();
    QCoreApplication::processEvents();
    BridgeGitCommitListView* list = view.commitList();
    // The refs scroll away with the history: one scroll bar for both.
    QScrollBar* scroll = view.flowScroll()->verticalScrollBar();
    // The list is laid out at full height and has nothing to scroll itself; the outer scroll area
    // moves it together with the refs.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
    QWidget* refs = view.findChild<QWidget*>("gitLocalRefs");
    EXPECT_FALSE(refs->visibleRegion().isEmpty());
    EXPECT_EQ(loadMoreCalls, 0);

    scroll->setValue(scroll->maximum());
    EXPECT_EQ(loadMoreCalls, 1);
    EXPECT_TRUE(refs->visibleRegion().isEmpty()) << "the refs scrolled away with the history";
    // Neither a three-pixel step back, a repaint nor a refresh with the same commits may count as
    // a new arrival.
    scroll->setValue(scroll->maximum() - 3);
    list->viewport()->repaint();
    view.setState(readSnapshot(repository, 40), std::nullopt, std::nullopt, true, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(loadMoreCalls, 1) << "still at the same end";

    // The inspector loads 40 more: rows are appended, never dropped, and the new end asks again.
    QList<int> counts;
    // Connected before the longer history is set, so a removal during the update leaves a -1
    // behind. An empty list means that the existing rows stayed.
    QObject::connect(view.commitModel(), &QAbstractItemModel::rowsRemoved, &view, [&] { counts.append(-1); });
    view.setState(readSnapshot(repository, 80), std::nullopt, std::nullopt, false, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.commitModel()->rowCount(), 60);
    EXPECT_TRUE(counts.isEmpty());
    QCoreApplication::processEvents();
    // The flag for more commits is now false, so arriving at the new end leaves the count at 1.
    scroll->setValue(scroll->maximum());
    EXPECT_EQ(loadMoreCalls, 1) << "nothing more to load";
}

} // namespace
} // namespace corvane::test
