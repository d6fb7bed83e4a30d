/*
 * Drives the repository outline against a real repository: git state is read into a snapshot, the
 * view turns it into a tree, and the tests look rows up by ID and trigger their menu actions. The
 * callbacks record what they receive, and branch creation also runs git so that a second reading
 * can show the new row. The new-branch name lives in the fixture and is read and written by the
 * popover through two callbacks. Most expectations concern the enabled state of actions, the order
 * of calls and what survives a refresh.
 */
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/BridgeGitRepositoryOutlineView.h"
#include "GitPanel/GitOutlineTreeModel.h"
#include "GitPanelTestSupport.h"
#include "Localization/LocalizedText.h"
#include "Support/Waits.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

class RepositoryOutlineTest : public GitPanelTest {
protected:
    void SetUp() override {
        GitPanelTest::SetUp();
        // update-ref writes the remote-tracking refs directly, so the remotes can point at folders
        // that don't exist and nothing is fetched.
        repository = makeRepository("repo");
        // Three local branches; five remote ones under three remotes, one of which nests its own prefix.
        runGitScript("git branch feature && git branch topic && "
                     "for r in up upstream origin; do git remote add $r ../nowhere-$r; done && "
                     "for ref in up/main upstream/main upstream/dev origin/main origin/a/origin/b; do "
                     "git update-ref refs/remotes/$ref HEAD; done",
                     repository);
        BridgeGitRepositoryOutlineActions actions;
        // The returned callback keeps the name as a pointer, which works because the callers pass
        // string literals. It stores the branch's name alone, so local and remote branches of one
        // name would look alike in calls.
        const auto record = [this](const char* name) {
            return [this, name](const BridgeGitBranch& branch) { calls.append({name, branch.name}); };
        };
        actions.checkout = record("checkout");
        actions.deleteBranch = record("delete");
        actions.mergeFrom = record("mergeFrom");
        actions.mergeTo = record("mergeTo");
        // As the inspector does: the shared name, trimmed, becomes a branch at the row's branch.
        actions.createBranchFrom = [this](const BridgeGitBranch& branch) {
            // The call is recorded before git runs, with the row's branch and not the typed name.
            // The typed name is raw here, hence the trimming on the next line.
            calls.append({"createBranchFrom", branch.name});
            runGitScript("git branch '" + newBranchName.trimmed() + "' " + branch.name, repository);
        };
        actions.readNewBranchName = [this] { return newBranchName; };
        actions.writeNewBranchName = [this](const QString& name) { newBranchName = name; };
        view = std::make_unique<BridgeGitRepositoryOutlineView>(actions);
        view->resize(360, 600);
        view->setSnapshot(readSnapshot(repository));
        view->show();
    }

    const GitOutlineNode* node(const QString& id) const {
        return view->outlineModel()->nodeAt(view->indexOfID(id));
    }

    // Titles come in row order, so a comparison checks the sorting too. In Qt an invalid parent
    // stands for the root, so an ID that resolves to no row would list the top-level titles
    // instead of failing.
    QStringList childTitles(const QString& id) const {
        QStringList titles;
        const QModelIndex parent = view->indexOfID(id);
        for (int row = 0; row < view->outlineModel()->rowCount(parent); ++row)
            titles.append(view->outlineModel()->index(row, 0, parent).data().toString());
        return titles;
    }

    // Keys are object names, so keys() is alphabetical and says nothing about the order in the
    // menu; a caller who needs the order or the separators takes the menu through `built`. Looking
    // up a missing name with [] inserts a null pointer, so absence is checked with contains.
    QMap<QString, QAction*> menuEntries(const QString& id, QMenu** built = nullptr) {
        QMenu* menu = view->buildContextMenu(view->indexOfID(id));
        EXPECT_NE(menu, nullptr) << id.toStdString();
        if (built)
            *built = menu;
        QMap<QString, QAction*> entries;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries.insert(action->objectName(), action);
        return entries;
    }

    QString repository;
    QString newBranchName = "left over";
    QList<std::pair<QString, QString>> calls;
    // Declared last, so it is destroyed first, while the strings and the list its callbacks refer
    // to still exist.
    std::unique_ptr<BridgeGitRepositoryOutlineView> view;
};

TEST_F(RepositoryOutlineTest, SectionsAndRemoteGroups) {
    // The tester watches the model from here on and aborts the run if its indexes, parents or
    // signals contradict one another.
    QAbstractItemModelTester tester(view->outlineModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(node("repository")->title, "repo");
    EXPECT_EQ(node("repository")->subtitle, "main");
    // The count covers 3 local and 5 remote branches, although the rows directly below the section
    // are just the 3 local ones.
    EXPECT_EQ(node("section:branches")->count, 8);
    EXPECT_EQ(childTitles("section:branches"), (QStringList{"feature", "main", "topic"}));
    EXPECT_EQ(node("section:remotes")->count, 3);
    EXPECT_EQ(childTitles("remote:up"), QStringList{"main"});
    EXPECT_EQ(childTitles("remote:upstream"), (QStringList{"dev", "main"}));
    // Rows are sorted by the shortened title: origin/a/origin/b shows as a/b and comes before
    // main.
    EXPECT_EQ(childTitles("remote:origin"), (QStringList{"a/b", "main"}));
    EXPECT_TRUE(node("local:main")->highlighted);
    EXPECT_EQ(node("local:main")->subtitle, localizedText("inspector.git.branches.current"));

    EXPECT_TRUE(view->isExpanded(view->indexOfID("section:branches")));
    EXPECT_TRUE(view->isExpanded(view->indexOfID("section:remotes")));
    EXPECT_FALSE(view->isExpanded(view->indexOfID("section:tags")));
    EXPECT_FALSE(view->isExpanded(view->indexOfID("remote:origin")));
}

TEST_F(RepositoryOutlineTest, BranchMenusFollowTheBranchAndTheRunningCommand) {
    QMenu* menu = nullptr;
    // The current branch has no delete entry, and of its four entries only creating a branch is
    // enabled, since checking it out or merging it with itself would do nothing.
    auto current = menuEntries("local:main", &menu);
    EXPECT_EQ(current.keys(), (QStringList{"checkout", "createBranch", "mergeFrom", "mergeTo"}));
    EXPECT_FALSE(current["checkout"]->isEnabled());
    EXPECT_FALSE(current["mergeFrom"]->isEnabled());
    EXPECT_FALSE(current["mergeTo"]->isEnabled());
    EXPECT_TRUE(current["createBranch"]->isEnabled());
    EXPECT_EQ(std::count_if(menu->actions().cbegin(), menu->actions().cend(),
                            [](QAction* action) { return action->isSeparator(); }),
              1);

    // The menu text uses the full name although the row shows a/b. A remote branch can be checked
    // out but is neither a merge destination nor deletable here.
    auto remote = menuEntries("remote:origin/a/origin/b");
    EXPECT_EQ(remote["checkout"]->text(),
              localizedText("inspector.git.checkout", "App", {"origin/a/origin/b"}));
    EXPECT_TRUE(remote["checkout"]->isEnabled());
    EXPECT_FALSE(remote["mergeTo"]->isEnabled());
    EXPECT_FALSE(remote.contains("delete"));

    auto other = menuEntries("local:topic");
    for (QAction* action : other)
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    other["delete"]->trigger();
    other["mergeTo"]->trigger();
    EXPECT_EQ(calls, (QList<std::pair<QString, QString>>{{"delete", "topic"}, {"mergeTo", "topic"}}));

    view->setRunning(true);
    // The menu is built again after setRunning, because the enabled state is read from the newly
    // built actions.
    for (QAction* action : menuEntries("local:topic"))
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
}

TEST_F(RepositoryOutlineTest, TheNewBranchPopoverHandsOverTheRowsBranch) {
    // The shared name starts as "left over", so finding it empty proves that opening the popover
    // cleared it and that the field did not pick up the old text.
    menuEntries("local:feature")["createBranch"]->trigger();
    BridgeGitNewBranchPopover* popover = view->newBranchPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(newBranchName, "") << "opening empties the shared name";
    EXPECT_EQ(view->composerBranchID(), "local:feature");
    auto* field = popover->findChild<QLineEdit*>("gitNewBranchPopoverName");
    auto* confirm = popover->findChild<QPushButton*>("gitNewBranchPopoverConfirm");
    EXPECT_EQ(field->text(), "");

    // Spaces alone count as an empty name. Return is tried as well as the button, because the
    // keyboard path must not get round the check.
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(confirm->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty());

    field->clear();
    QTest::keyClicks(field, "  fix  ");
    // The shared name keeps the spaces exactly as typed; trimming is left to whoever creates the
    // branch.
    EXPECT_EQ(newBranchName, "  fix  ");
    EXPECT_TRUE(confirm->isEnabled());
    // The running state must reach a popover that is already open. confirm() is called directly to
    // show that it refuses by itself and doesn't rely on the disabled button.
    view->setRunning(true);
    EXPECT_FALSE(confirm->isEnabled());
    popover->confirm();
    EXPECT_TRUE(calls.isEmpty());
    view->setRunning(false);

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(calls, (QList<std::pair<QString, QString>>{{"createBranchFrom", "feature"}}));
    // The popover may go away only after events are processed, so the wait runs the event loop
    // until the view no longer reports one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->newBranchPopover() == nullptr; }, otherProcessWait));

    // The refresh shows the new branch as one more row; the groups stay as the user left them.
    view->collapse(view->indexOfID("section:remotes"));
    // The spies are attached before the new snapshot is set, otherwise the insertion would be
    // missed. One insertion and no reset mean the tree is patched in place; a reset would make the
    // view forget which groups are open.
    QSignalSpy inserted(view->outlineModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(view->outlineModel(), &QAbstractItemModel::modelReset);
    view->setSnapshot(readSnapshot(repository));
    EXPECT_EQ(childTitles("section:branches"), (QStringList{"feature", "fix", "main", "topic"}));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_FALSE(view->isExpanded(view->indexOfID("section:remotes")));
    EXPECT_TRUE(view->isExpanded(view->indexOfID("section:branches")));

    // An unchanged reading changes nothing.
    QSignalSpy changed(view->outlineModel(), &QAbstractItemModel::dataChanged);
    // setRoots reports whether anything changed. The sum below stays at 1: the single earlier
    // insertion plus 0 data changes.
    EXPECT_FALSE(view->outlineModel()->setRoots({repositoryOutline(readSnapshot(repository))}));
    EXPECT_EQ(changed.count() + inserted.count(), 1);
}

TEST_F(RepositoryOutlineTest, CancelKeepsTheTypedNameUntilTheNextOpening) {
    menuEntries("local:topic")["createBranch"]->trigger();
    auto* field = view->newBranchPopover()->findChild<QLineEdit*>("gitNewBranchPopoverName");
    QTest::keyClicks(field, "draft");
    // Escape closes without calling createBranchFrom and leaves the shared name alone. Clearing
    // belongs to opening, so "draft" survives the close and disappears when the menu action runs
    // again.
    QTest::keyClick(view->newBranchPopover(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->newBranchPopover() == nullptr; }, otherProcessWait));
    EXPECT_EQ(newBranchName, "draft");
    EXPECT_TRUE(calls.isEmpty());
    menuEntries("local:topic")["createBranch"]->trigger();
    EXPECT_EQ(newBranchName, "");
}

} // namespace
} // namespace corvane::test
