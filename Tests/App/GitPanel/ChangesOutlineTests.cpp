/*
 * Checks the outline of changed files against real repositories: its sections, menus, clicks,
 * refreshes and keyboard focus drawing. The fixture plays the inspector's part, holding the
 * selection outside the view and answering the view's callbacks. A click therefore travels from
 * the view to the select callback, into the fixture's selection and back to the view, while a menu
 * first asks which changes it covers and then passes that list to the chosen action. Each test
 * calls build() before it touches the view, and the tests name rows by change ids such as
 * "staged:M:README".
 */
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "GitPanelTestSupport.h"
#include "Kit/CorvaneTheme.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

using ChangeList = QList<BridgeGitScopedChange>;

// Reduces changes to their ids, made of section, status and path, so lists can be compared and
// printed as plain strings. The order is kept.
QStringList ids(const ChangeList& changes) {
    QStringList result;
    for (const BridgeGitScopedChange& change : changes)
        result.append(change.id());
    return result;
}

// The outline wired the way the inspector wires it: the selection lives outside, a menu on a selected row
// acts on the whole selection and on an unselected row on that row alone.
class ChangesOutlineTest : public GitPanelTest {
protected:
    // May be called again within a test: it replaces the view but leaves the selection and the
    // recorded calls as they were.
    void build(const BridgeGitRepositorySnapshot& given) {
        snapshot = given;
        BridgeGitChangesOutlineActions actions;
        actions.contextChanges = [this](const BridgeGitScopedChange& change) {
            ++contextCalls;
            // A row outside the selection answers for itself and leaves the selection alone.
            if (!selection.contains(changeIDOf(change)))
                return ChangeList{change};
            ChangeList selected;
            // Walks the snapshot instead of the set, because a QSet has no dependable order.
            // Selected ids that the snapshot no longer holds drop out on the way.
            for (const BridgeGitScopedChange& candidate : snapshot.scopedChanges())
                if (selection.contains(changeIDOf(candidate)))
                    selected.append(candidate);
            return selected;
        };
        // Makes one recording callback per action name. The name is kept as a pointer, which is
        // fine for string literals because they live as long as the program.
        const auto record = [this](const char* name) {
            return [this, name](const ChangeList& changes) { calls.append({name, ids(changes)}); };
        };
        actions.stage = record("stage");
        actions.unstage = record("unstage");
        actions.discard = record("discard");
        actions.openMergeTool = record("openMergeTool");
        actions.open = record("open");
        actions.reveal = record("reveal");
        actions.preview = record("preview");
        actions.select = [this](const BridgeGitScopedChange& change) {
            calls.append({"select", {change.id()}});
            // Replaces the whole selection with the one change, then hands it back to the view,
            // which is how the row learns that it is selected. The view member is read when the
            // click comes, by which time build() has set it.
            selection = {changeIDOf(change)};
            view->setSelectedChangeIDs(selection);
        };
        view = std::make_unique<BridgeGitChangesOutlineView>(actions);
        view->resize(360, 500);
        view->setSnapshot(snapshot);
        view->show();
        // Lets the layout settle, since the tests go on to ask for row rectangles and click in
        // them.
        QCoreApplication::processEvents();
    }

    // The point is in viewport coordinates, so clicks on it must be sent to the viewport. EXPECT
    // is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    QPoint centreOf(const QString& changeID) const {
        const QModelIndex index = view->indexOfChange(changeID);
        EXPECT_TRUE(index.isValid()) << changeID.toStdString();
        return view->visualRect(index).center();
    }

    // Builds a new menu on each call, which also asks contextChanges anew; tests that count those
    // questions must reset contextCalls first.
    QMap<QString, QAction*> menuEntries(const QString& changeID) {
        QMenu* menu = view->buildContextMenu(view->indexOfChange(changeID));
        EXPECT_NE(menu, nullptr);
        QMap<QString, QAction*> entries;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries.insert(action->objectName(), action);
        return entries;
    }

    // What build() was given. Later calls to the view's setSnapshot do not update it, so
    // contextChanges keeps answering from this one.
    BridgeGitRepositorySnapshot snapshot;
    QSet<BridgeGitChangeID> selection;
    QList<std::pair<QString, QStringList>> calls;
    int contextCalls = 0;
    // Declared last so that it is destroyed first, while the selection and records its callbacks
    // refer to still exist.
    std::unique_ptr<BridgeGitChangesOutlineView> view;
};

TEST_F(ChangesOutlineTest, SectionsRowsAndMenusOfARealRepository) {
    const QString repository = makeRepository("repo");
    // README is staged and then edited again, so it appears in both sections: one staged change
    // plus three others gives the count of 4. Committing b/kept makes b a tracked directory, so
    // even git's default listing names its new files singly.
    runGitScript(
        "mkdir b && echo kept > b/kept && git add b && git commit -qm kept && "
        "echo one > README && git add README && echo two >> README && echo x > b/file10 && echo y > b/file2",
        repository);
    build(readSnapshot(repository));
    BridgeGitChangesModel* model = view->changesModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(model->data(model->groupIndex(), BridgeGitChangesModel::CountRole).toInt(), 4);
    EXPECT_EQ(ids(model->sectionChanges(0)), QStringList{"staged:M:README"});
    // Tracked edits come before untracked files, and numbers in names sort by value: file2
    // precedes file10, which a plain text comparison would reverse.
    EXPECT_EQ(ids(model->sectionChanges(1)),
              (QStringList{"workingTree:M:README", "untracked:?:b/file2", "untracked:?:b/file10"}));
    EXPECT_EQ(model->data(view->indexOfChange("untracked:?:b/file2"), Qt::DisplayRole), "file2");
    EXPECT_EQ(model->data(view->indexOfChange("untracked:?:b/file2"), BridgeGitChangesModel::DirectoryRole),
              "b");
    // The clean text is the row after the section rows under the group, so its row number equals
    // sectionCount. It stays hidden while there are changes.
    EXPECT_TRUE(view->isRowHidden(BridgeGitChangesModel::sectionCount, model->groupIndex())) << "clean text";

    // A click selects through the inspector; the row draws what the inspector then holds.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf("staged:M:README"));
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), (std::pair<QString, QStringList>{"select", {"staged:M:README"}}));
    EXPECT_TRUE(
        model->data(view->indexOfChange("staged:M:README"), BridgeGitChangesModel::SelectedRole).toBool());
    // Both rows stand for the same path, so this shows that selection goes by change and not by
    // file.
    EXPECT_FALSE(model->data(view->indexOfChange("workingTree:M:README"), BridgeGitChangesModel::SelectedRole)
                     .toBool());

    // A staged-only selection: stage and discard off, unstage on, no merge tool.
    auto entries = menuEntries("staged:M:README");
    EXPECT_FALSE(entries["stage"]->isEnabled());
    EXPECT_FALSE(entries["discard"]->isEnabled());
    EXPECT_TRUE(entries["unstage"]->isEnabled());
    EXPECT_FALSE(entries.contains("openMergeTool"));

    // An unselected row's menu asks once and acts on that row alone, whatever happens to the selection.
    contextCalls = 0;
    entries = menuEntries("untracked:?:b/file10");
    EXPECT_EQ(contextCalls, 1);
    // Emptied between building the menu and using it: the entries must act on the list fetched
    // when the menu was built and not ask again.
    selection.clear();
    calls.clear();
    entries["stage"]->trigger();
    entries["reveal"]->trigger();
    EXPECT_EQ(calls, (QList<std::pair<QString, QStringList>>{{"stage", {"untracked:?:b/file10"}},
                                                             {"reveal", {"untracked:?:b/file10"}}}));
    EXPECT_EQ(contextCalls, 1);

    // A double click selects and previews that row alone.
    selection = {changeIDOf(model->sectionChanges(0).first()), changeIDOf(model->sectionChanges(1).first())};
    view->setSelectedChangeIDs(selection);
    calls.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centreOf("untracked:?:b/file2"));
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), (std::pair<QString, QStringList>{"preview", {"untracked:?:b/file2"}}));
}

TEST_F(ChangesOutlineTest, MergeToolOnlyWithAConflict) {
    const QString repository = makeRepository("repo");
    // Both branches rewrite the same line of README, so the merge must conflict. It then exits
    // with an error, which "|| true" keeps from failing the script.
    runGitScript("git checkout -qb other && echo theirs > README && git commit -qam theirs && "
                 "git checkout -q main && echo ours > README && git commit -qam ours && "
                 "(git merge -q other >/dev/null 2>&1 || true)",
                 repository);
    build(readSnapshot(repository));
    const QList<BridgeGitScopedChange> working = view->changesModel()->sectionChanges(1);
    // The conflicted file is listed once, with status U, in the second section and not in the
    // staged one.
    ASSERT_EQ(ids(working), QStringList{"workingTree:U:README"});
    auto entries = menuEntries("workingTree:U:README");
    ASSERT_TRUE(entries.contains("openMergeTool"));
    entries["openMergeTool"]->trigger();
    EXPECT_EQ(calls.last(), (std::pair<QString, QStringList>{"openMergeTool", {"workingTree:U:README"}}));
}

TEST_F(ChangesOutlineTest, ARefreshKeepsScrollOpenSectionsAndTouchesNothingWhenUnchanged) {
    const QString repository = makeRepository("repo");
    // Three files are staged and 297 stay untracked, enough rows to leave room for scrolling
    // halfway.
    runGitScript("for i in $(seq 1 300); do echo $i > f$i; done; git add f1 f2 f3", repository);
    build(readSnapshot(repository));
    BridgeGitChangesModel* model = view->changesModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A collapsed section is a state that a model reset would lose, so it shows whether the update
    // was made in place.
    view->collapse(model->sectionIndex(0));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    const int scrolled = view->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    // Remembers which change is drawn at the top, since an equal scroll value alone would not
    // prove that the same rows are in sight.
    const QString topRow = view->indexAt(QPoint(40, 5)).data(BridgeGitChangesModel::ChangeIDRole).toString();

    // Created after the set-up so that the counts start at zero and cover only the refreshes
    // below.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // The monitor's next reading of an unchanged repository: nothing at all happens.
    EXPECT_FALSE(model->setSnapshot(readSnapshot(repository)));
    EXPECT_EQ(resets.count() + layouts.count() + inserted.count() + removed.count() + changed.count(), 0);

    // A file staged (its untracked row goes, a staged row comes) and a new one: rows move in place.
    runGitScript("git add f150 && echo new > g0", repository);
    view->setSnapshot(readSnapshot(repository));
    EXPECT_EQ(resets.count(), 0);
    // The insertions are f150 under staged and g0 under untracked; the removal is f150's old
    // untracked row.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(view->isExpanded(model->sectionIndex(0)));
    EXPECT_TRUE(view->isExpanded(model->sectionIndex(1)));
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(view->indexAt(QPoint(40, 5)).data(BridgeGitChangesModel::ChangeIDRole).toString(), topRow);
    // Staging moves a file without changing the total, so only g0 adds to it: 300 becomes 301. The
    // staged section goes from 3 to 4, and the untracked files stay at 297 - 1 + 1.
    EXPECT_EQ(model->data(model->groupIndex(), BridgeGitChangesModel::CountRole).toInt(), 301);
    EXPECT_EQ(model->data(model->sectionIndex(0), BridgeGitChangesModel::CountRole).toInt(), 4);

    // Everything committed: the clean text and no sections.
    runGitScript("git add -A && git commit -qm all", repository);
    view->setSnapshot(readSnapshot(repository));
    // The reverse of the state with changes: the clean text shows and both section rows are
    // hidden.
    EXPECT_FALSE(view->isRowHidden(BridgeGitChangesModel::sectionCount, model->groupIndex()));
    EXPECT_TRUE(view->isRowHidden(0, model->groupIndex()));
    EXPECT_TRUE(view->isRowHidden(1, model->groupIndex()));
    EXPECT_EQ(model->data(model->groupIndex(), BridgeGitChangesModel::CountRole).toInt(), 0);
}

// The keyboard walks the rows as the Files tree's does: each Down press moves the current row, and the
// change row it reaches is drawn apart from the others, its outline at 3:1 or more against a plain row's
// ground, as a focus indicator must be seen, in the light palette and a dark one.
TEST_F(ChangesOutlineTest, TheKeyboardsCurrentRowIsDrawnToBeSeen) {
    const QString repository = makeRepository("repo");
    runGitScript("echo a > a.txt && echo b > b.txt && echo c > c.txt", repository);
    const QPalette light = QApplication::palette();
    // The palette belongs to the whole application, so it is put back on leaving the test,
    // including when an ASSERT returns early.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : light);
        // Built after the palette is set, so each round has a new view created under its own
        // colours.
        build(readSnapshot(repository));
        view->setFocus();
        view->activateWindow();
        // Focus is granted by the window system some time after the request. Without it the view
        // might not draw the focus indicator that the pixels are searched for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, otherProcessWait));
        view->setCurrentIndex(view->indexOfChange("untracked:?:a.txt"));
        // The starting picture, with a.txt current, against which the first Down press is
        // compared.
        QImage before = view->viewport()->grab().toImage();
        for (const char* next : {"untracked:?:b.txt", "untracked:?:c.txt"}) {
            QTest::keyClick(view.get(), Qt::Key_Down);
            ASSERT_EQ(view->currentIndex(), view->indexOfChange(next)) << next;
            const QImage after = view->viewport()->grab().toImage();
            EXPECT_NE(after, before) << "Down changed no pixel on its way to " << next;
            // Along the row's leading edge, where a plain row shows only its ground.
            const qreal ratio = after.devicePixelRatio();
            const QRect current = view->visualRect(view->currentIndex());
            // The walk has left a.txt by the first press and does not return, so that row serves
            // as the plain one in both steps.
            const QRect plain = view->visualRect(view->indexOfChange("untracked:?:a.txt"));
            const QColor ground = after.pixelColor(QPoint(plain.left() + 2, plain.center().y()) * ratio);
            // 1 is the contrast of a colour with itself, the lowest there is, so a row without an
            // outline stays there and fails.
            double strongest = 1;
            // Searches the first four pixel columns over the row's full height and keeps the best
            // contrast, so the outline's exact place and width do not matter. QRect's bottom() is
            // still inside the row, hence <=.
            for (int x = current.left(); x < current.left() + 4; ++x)
                for (int y = current.top(); y <= current.bottom(); ++y)
                    strongest = std::max(
                        strongest, CorvaneTheme::contrast(after.pixelColor(QPoint(x, y) * ratio), ground));
            EXPECT_GE(strongest, 3.0) << next;
            // The next press must differ from this picture, not from the first one, so each step
            // has to change something itself.
            before = after;
        }
    }
}

} // namespace
} // namespace corvane::test
