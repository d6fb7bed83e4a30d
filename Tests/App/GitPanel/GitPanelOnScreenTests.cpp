/*
 * Draws the git panel's widgets in real windows and checks what reaches the screen: wrapping,
 * popover placement, graph strokes and selection colours. Each test builds a repository with a git
 * script, reads one snapshot and then repeats its checks in the light and the dark palette.
 * Windows have to be exposed and laid out before anything is grabbed or measured, because geometry
 * and pixels are not settled earlier. The grabs are also saved as PNG files named after the view
 * and the palette.
 */
#include "Diff/NativeDiffView.h"
#include "GitPanel/BridgeGitActionBarView.h"
#include "GitPanel/BridgeGitActionPopovers.h"
#include "GitPanel/BridgeGitBranchFlowButton.h"
#include "GitPanel/BridgeGitBranchFlowView.h"
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "GitPanel/BridgeGitCommitGraphCanvas.h"
#include "GitPanel/BridgeGitCommitListModel.h"
#include "GitPanel/BridgeGitNavigatorModePicker.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/BridgeGitRepositoryOutlineView.h"
#include "GitPanel/BridgeGitSourceControlHeaderView.h"
#include "GitPanel/BridgeGitStashSectionView.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanelTestSupport.h"
#include "Kit/CorvaneTheme.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace corvane::test {
namespace {

// The git panel as a real X server draws it (Xvfb, see the CMake list); offscreen these skip. The
// screenshots stay in the build folder.
class GitPanelOnScreenTest : public GitPanelTest {
protected:
    // A skip raised in SetUp keeps the test body from running. The palette is saved only after
    // that check, before any test replaces it.
    void SetUp() override {
        GitPanelTest::SetUp();
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as GitPanelOnScreen)";
        original = QApplication::palette();
    }
    // The palette belongs to the whole application, so a dark one left behind would carry over
    // into the next test.
    void TearDown() override { QApplication::setPalette(original); }

    // The rows of `image` holding a pixel within `tolerance` of `colour`, and the rightmost such column.
    static std::pair<std::pair<int, int>, int> extentOf(const QImage& image, const QColor& colour,
                                                        int tolerance) {
        // -1 stays in all three values when no pixel matches, so callers have to check for it
        // before comparing ranges.
        int top = -1, bottom = -1, right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (colourDistance(image.pixelColor(x, y), colour) <= tolerance) {
                    // The scan goes from the top down, so the first match fixes the top while the
                    // bottom moves on with each later match. Rows in between may hold no match at
                    // all.
                    if (top < 0)
                        top = y;
                    bottom = y;
                    right = std::max(right, x);
                }
        return {{top, bottom}, right};
    }

    // Also serves as the light palette in each test's loop.
    QPalette original;
};

TEST_F(GitPanelOnScreenTest, HeaderPillsWrapInANarrowPaneInsteadOfLeavingIt) {
    const QString origin = makeRepository("origin-work");
    runGitScript("git checkout -qb feature/login-screen-redesign && git clone -q --bare . ../remote.git",
                 origin);
    const QString clone = folder("corvane-project");
    // The clone tracks the feature branch and gains one local commit, which gives the header both
    // an upstream and an ahead count to show. The new source file and the second README edit stay
    // uncommitted, so the changes list is not empty either.
    runGitScript(
        "git clone -q -b feature/login-screen-redesign ../remote.git . && echo 1 >> README && "
        "git commit -qam ahead && mkdir -p Sources/App && echo x > Sources/App/main.cpp && echo y >> README",
        clone);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(clone);

    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        // The narrow pane has to wrap the pills and the wide one has to keep them on one line, so
        // both outcomes are covered.
        for (const int width : {280, 520}) {
            QWidget pane;
            pane.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&pane);
            layout->setContentsMargins(12, 12, 12, 12);
            // The git tab as the inspector stacks it: picker, header, branch flow line, actions, changes.
            auto* picker = new BridgeGitNavigatorModePicker({}, &pane);
            layout->addWidget(picker);
            auto* header = new BridgeGitSourceControlHeaderView(&pane);
            layout->addWidget(header);
            auto* flow = new BridgeGitBranchFlowButton({}, &pane);
            flow->setState(snapshot, std::nullopt, std::nullopt, false, false);
            layout->addWidget(flow);
            auto* actions = new BridgeGitActionBarView({}, &pane);
            actions->setState(snapshot, false, true, false);
            layout->addWidget(actions);
            auto* changes = new BridgeGitChangesOutlineView({}, &pane);
            changes->setSnapshot(snapshot);
            layout->addWidget(changes, 1);
            header->setSnapshot(snapshot);
            pane.resize(width, 600);
            pane.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, otherProcessWait));
            ASSERT_TRUE(waitForLaidOut(&pane));
            const QImage shot = pane.grab().toImage();
            shot.save(QStringLiteral("git-tab-%1-%2.png").arg(width).arg(dark ? "dark" : "light"));

            // The upstream's value is drawn in blue, the ahead count in green (looked for in the header).
            const QImage headerShot = shot.copy(QRect(0, header->y(), width, header->height()));
            // The tolerance lets smoothed text edges count as the colour, since few glyph pixels
            // carry it in full.
            const auto blue = extentOf(headerShot, GitPanelColours::systemBlue(header), 60);
            const auto green = extentOf(headerShot, GitPanelColours::systemGreen(header), 60);
            // A colour that is not found gives -1 for top and bottom, and two such ranges would
            // pass as overlapping. The test therefore stops here rather than compare them.
            ASSERT_GE(blue.first.first, 0) << width;
            ASSERT_GE(green.first.first, 0) << width;
            // Two vertical ranges share a line when each starts no later than the other ends: 10
            // to 20 and 12 to 22 do, 10 to 20 and 30 to 40 do not.
            const bool sameLine =
                green.first.first <= blue.first.second && blue.first.first <= green.first.second;
            EXPECT_EQ(sameLine, width == 520) << "width " << width << (dark ? " dark" : " light");
            // 12 is the layout's right margin, so in the pane of 280 the last coloured column has
            // to lie before 268.
            EXPECT_LT(std::max(blue.second, green.second), width - 12) << "past the pane at " << width;
        }
    }
}

// A repository with no commits yet: the flow's header stays at the top, its count a capsule of one
// line's height, and "No commits to show" right under it, in both palettes.
TEST_F(GitPanelOnScreenTest, TheFlowOfARepositoryWithNoCommitsKeepsItsHeaderAtTheTop) {
    const QString repository = folder("empty");
    runGitScript("git init -q -b main .", repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    // The rest only makes sense for a history without commits, so a snapshot that holds some ends
    // the test at once.
    ASSERT_TRUE(snapshot.commits.isEmpty());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        // The button has no parent and is therefore a window of its own, which can be shown and
        // exposed without a pane around it.
        BridgeGitBranchFlowButton button({});
        button.setState(snapshot, std::nullopt, std::nullopt, false, false);
        button.resize(420, 40);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button, otherProcessWait));
        button.togglePopover();
        QWidget* popover = button.popover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, otherProcessWait));
        ASSERT_TRUE(waitForLaidOut(popover));
        popover->grab().toImage().save(
            QStringLiteral("git-branch-flow-no-commits-%1.png").arg(dark ? "dark" : "light"));
        auto* count = popover->findChild<QLabel*>("gitFlowCommitCount");
        auto* empty = popover->findChild<QLabel*>("gitFlowEmpty");
        ASSERT_TRUE(count && empty && empty->isVisible());
        // Both labels are mapped into the popover's coordinates, because their own positions are
        // relative to whatever parent holds them.
        const QRect countAt(count->mapTo(popover, QPoint(0, 0)), count->size());
        const QRect emptyAt(empty->mapTo(popover, QPoint(0, 0)), empty->size());
        EXPECT_LT(countAt.top(), 40) << "the header is " << countAt.top() << " px down";
        // A label stretched by the layout grows past its size hint. The 2 pixels leave room for
        // rounding.
        EXPECT_LE(countAt.height(), count->sizeHint().height() + 2) << "the capsule is a pillar";
        // Together with the next check this puts the message below the count, with a gap of less
        // than 30 pixels.
        EXPECT_GE(emptyAt.top(), countAt.bottom());
        EXPECT_LT(emptyAt.top(), countAt.bottom() + 30) << "the message is " << emptyAt.top() << " px down";
        EXPECT_LE(emptyAt.height(), empty->sizeHint().height() + 2);
        // Closes the popover before the button goes out of scope at the end of the pass.
        button.togglePopover();
    }
}

TEST_F(GitPanelOnScreenTest, TheFlowPopoverStrokesTheGraphAtItsLanes) {
    const QString repository = makeRepository("repo");
    // The merge is a real one because main gets its own commit after feature branched off. With
    // the repository's first commit that makes four, in a graph two lanes wide.
    runGitScript("git checkout -qb feature && echo f > f && git add f && git commit -qm feature && "
                 "git checkout -q main && echo m > m && git add m && git commit -qm main && "
                 "git merge -q --no-edit feature && git tag v1",
                 repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    ASSERT_EQ(snapshot.commits.size(), 4);

    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        BridgeGitBranchFlowButton button({});
        // Selects the commit in row 1, whose fill would count as ink; that is why the check for
        // empty space further down leaves this row out.
        button.setState(snapshot, snapshot.commits.at(1).id, std::nullopt, false, false);
        button.resize(420, 40);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button, otherProcessWait));
        button.togglePopover();
        QWidget* popover = button.popover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, otherProcessWait));
        ASSERT_TRUE(waitForLaidOut(popover));
        const QImage shot = popover->grab().toImage();
        shot.save(QStringLiteral("git-branch-flow-%1.png").arg(dark ? "dark" : "light"));

        BridgeGitBranchFlowView* view = button.flowView();
        const auto& rows = view->commitModel()->rows();
        QWidget* viewport = view->commitList()->viewport();
        // Sampled 2 pixels into the list, left of the graph, which starts 5 pixels in. It is read
        // from the shot itself, so it fits either palette.
        const QColor background = shot.pixelColor(viewport->mapTo(popover, QPoint(2, 2)));
        // Takes a point in a row's own graph coordinates, adds the row's origin and the 5 pixel
        // inset, and calls it inked when its colour is clearly off the background.
        const auto inked = [&](const QPoint& origin, double x, double y) {
            return colourDistance(shot.pixelColor(origin.x() + 5 + int(x), origin.y() + int(y)), background) >
                   40;
        };
        for (int i = 0; i < rows.size(); ++i) {
            // visualRect answers in viewport coordinates, while the shot covers the whole popover,
            // so each row's corner is mapped across.
            const QPoint origin = viewport->mapTo(
                popover, view->commitList()->visualRect(view->commitModel()->index(i)).topLeft());
            EXPECT_TRUE(inked(origin, CommitGraphMetrics::laneX(rows.at(i).commitLane), 25))
                << "dot of row " << i;
            // The last row is left out, since the root has no parent and no lane goes on below its
            // dot.
            if (i + 1 < rows.size()) {
                for (qsizetype lane = 0; lane < rows.at(i).topLanes.size(); ++lane) {
                    // Only a lane with the same index at the top and the bottom runs straight down
                    // and has a known x. With top A, F and bottom A, lane 0 is checked, while F
                    // gives -1 and is skipped.
                    if (rows.at(i).bottomLanes.indexOf(rows.at(i).topLanes.at(lane)) == lane) {
                        // 25 is the height of the dot, so 25 + 38 = 63 lies well below it and
                        // still inside the row of 76.
                        EXPECT_TRUE(inked(origin, CommitGraphMetrics::laneX(int(lane)), 25 + 38))
                            << "lane " << lane << " of row " << i;
                    }
                }
            }
            // Nothing between the graph's last lane and the text column (the selected row has its fill).
            for (int y = 0; y < 76 && i != 1; y += 3)
                EXPECT_FALSE(inked(origin, view->commitModel()->graphWidth() + 2, y))
                    << "row " << i << " y " << y;
        }

        // The tag list opens from the header's tag button, 260 wide.
        QTest::mouseClick(view->tagListButton(), Qt::LeftButton);
        // The calls below go through this pointer, so a list that did not open has to end the test
        // here.
        ASSERT_NE(view->tagListPopover(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->tagListPopover(), otherProcessWait));
        ASSERT_TRUE(waitForLaidOut(view->tagListPopover()));
        view->tagListPopover()->grab().save(
            QStringLiteral("git-tag-list-%1.png").arg(dark ? "dark" : "light"));
        EXPECT_EQ(view->tagListPopover()->width(), 260);
        view->tagListPopover()->close();
    }
}

TEST_F(GitPanelOnScreenTest, TheStashFileDiffShowsInTheDiffView) {
    const QString repository = makeRepository("repo");
    // The doubled backslashes leave the \n for printf to turn into line breaks. The edit replaces
    // one line and adds one, then goes into the stash, so the working tree is clean again.
    runGitScript("printf 'one\\ntwo\\nthree\\n' > notes.txt && git add notes.txt && git commit -qm notes && "
                 "printf 'one\\n2\\nthree\\nfour\\n' > notes.txt && git stash -q -m 'notes edit'",
                 repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    // The state is filled in by hand, standing where a loaded stash would be, but the commit id
    // and the diff come from git itself so that the view parses real output.
    BridgeGitStashSectionState state;
    state.selectedStashID = "stash@{0}";
    BridgeGitStashDetail detail;
    detail.stashID = "stash@{0}";
    detail.commitID = runGitScript("git rev-parse stash@{0}", repository).trimmed();
    detail.changedFiles = {"notes.txt"};
    detail.diff = runGitScript("git stash show -p stash@{0}", repository);
    state.stashDetail = detail;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        BridgeGitStashSectionView section({});
        section.resize(320, 300);
        section.setState(snapshot, state);
        section.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section, otherProcessWait));
        // Opens the popover directly by file name, without a click on the file's row.
        section.showFileDiff("notes.txt");
        QWidget* popover = section.diffPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, otherProcessWait));
        ASSERT_TRUE(waitForLaidOut(popover));
        popover->grab().save(QStringLiteral("git-stash-diff-%1.png").arg(dark ? "dark" : "light"));
        auto* diff = popover->findChild<NativeDiffView*>();
        ASSERT_NE(diff, nullptr);
        EXPECT_TRUE(diff->isVisible());
        // The edit alone gives five rows: one and three as context, two removed, 2 and four added.
        // Six therefore asks for at least one row besides the file's lines.
        EXPECT_GE(diff->rows().size(), 6);
        popover->close();
    }
}

// Every popover of the git panel opens wholly on the screen when its control sits in the screen's
// bottom-right corner, where the side it would take by itself has no room: it turns to the other side of
// its control instead of covering it, and one that grows (the push target, a refused name) stays inside.
TEST_F(GitPanelOnScreenTest, EveryPopoverStaysOnTheScreenAtItsRightAndBottomEdges) {
    const QString repository = makeRepository("repo");
    // Sets up something for each popover to work on: a remote holding both branches, a commit not
    // yet pushed, a tag, a stash, a staged file and an unstaged edit.
    runGitScript("git branch feature && git tag v1 && git init -q --bare ../remote.git && "
                 "git remote add origin ../remote.git && git push -q origin main feature 2>/dev/null && "
                 "git fetch -q origin && printf 'one\ntwo\n' > notes.txt && git add notes.txt && "
                 "git commit -qm notes && printf 'one\n2\n' > notes.txt && git stash -q -m 'notes edit' && "
                 "echo staged > staged.txt && git add staged.txt && echo more >> README",
                 repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    BridgeGitStashSectionState stashState;
    stashState.canCreate = true;
    stashState.createTitle = "Stash All Changes";
    stashState.selectedStashID = "stash@{0}";
    BridgeGitStashDetail detail;
    detail.stashID = "stash@{0}";
    detail.changedFiles = {"notes.txt"};
    detail.diff = runGitScript("git stash show -p stash@{0}", repository);
    stashState.stashDetail = detail;
    // The drafts behind the callbacks below. The lambdas hold them by reference, so they are
    // declared outside the loop, and text written in the light pass is still there in the dark
    // one.
    QString branchName, tagName, stashMessage;

    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        QWidget pane;
        // With no frame around it, moving the pane places its contents exactly, which the corner
        // arithmetic below depends on.
        pane.setWindowFlag(Qt::FramelessWindowHint);
        pane.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&pane);
        BridgeGitActionBarActions barActions;
        barActions.readNewBranchName = [&] { return branchName; };
        barActions.writeNewBranchName = [&](const QString& name) { branchName = name; };
        auto* bar = new BridgeGitActionBarView(barActions, &pane);
        BridgeGitBranchFlowActions flowActions;
        flowActions.readNewTagName = [&] { return tagName; };
        flowActions.writeNewTagName = [&](const QString& name) { tagName = name; };
        auto* flow = new BridgeGitBranchFlowButton(flowActions, &pane);
        BridgeGitStashSectionActions stashActions;
        stashActions.readStashMessage = [&] { return stashMessage; };
        stashActions.writeStashMessage = [&](const QString& message) { stashMessage = message; };
        auto* stash = new BridgeGitStashSectionView(stashActions, &pane);
        BridgeGitRepositoryOutlineActions outlineActions;
        // Reads and writes the same draft as the action bar, so both new-branch popovers share one
        // name.
        outlineActions.readNewBranchName = [&] { return branchName; };
        outlineActions.writeNewBranchName = [&](const QString& name) { branchName = name; };
        auto* outline = new BridgeGitRepositoryOutlineView(outlineActions, &pane);
        for (QWidget* part : std::initializer_list<QWidget*>{bar, flow, stash, outline})
            layout->addWidget(part);
        bar->setState(snapshot, true, true, false);
        flow->setState(snapshot, std::nullopt, std::nullopt, false, false);
        stash->setState(snapshot, stashState);
        outline->setSnapshot(snapshot);
        pane.resize(340, 900);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, otherProcessWait));
        // Taken once the pane is exposed, when its screen is known. This is the area that every
        // popover has to stay inside.
        const QRect area = pane.screen()->availableGeometry();

        // Moves the pane so that `control` ends 4 pixels short of the screen's bottom-right corner.
        const auto toCorner = [&](QWidget* control, const QRect& part = {}) {
            // An empty part means the whole control. A row of the outline is not a widget, so it
            // is passed as a rectangle within the viewport.
            const QRect local = part.isEmpty() ? control->rect() : part;
            const QPoint corner = control->mapTo(&pane, local.bottomRight());
            // If the area's right edge is 1023 and the control ends at x 300 in the pane, the pane
            // moves to 719 and the control ends at 1019. The rest of the pane may hang over the
            // edge.
            pane.move(area.right() - 4 - corner.x(), area.bottom() - 4 - corner.y());
            EXPECT_TRUE(waitForLaidOut(control));
            // Computed after the move, since the global position is only right once the pane is in
            // place.
            return QRect(control->mapToGlobal(local.topLeft()), local.size());
        };
        // The fatal assertions inside leave only this lambda, not the test, so the code after a
        // call still runs when a check in here has failed.
        const auto expectOnScreen = [&](QWidget* popover, const QRect& control, bool besideControl,
                                        const char* name) {
            ASSERT_NE(popover, nullptr) << name;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, otherProcessWait)) << name;
            ASSERT_TRUE(waitForLaidOut(popover)) << name;
            const QRect placed = popover->frameGeometry();
            EXPECT_TRUE(area.contains(placed)) << name << " at " << placed.x() << "," << placed.y() << " "
                                               << placed.width() << "x" << placed.height();
            // Asked only of the popovers opened from a button of the bar or from the flow button;
            // the others just have to stay on the screen.
            if (besideControl) {
                EXPECT_FALSE(placed.intersects(control)) << name << " covers its control";
            }
            QScreen* screen = popover->screen();
            // Grabs the whole screen rather than the popover, so that the saved picture shows
            // where it sits beside its control.
            screen->grabWindow(0).save(
                QStringLiteral("git-popup-%1-%2.png").arg(name, dark ? "dark" : "light"));
        };
        const auto closeAndWait = [](QWidget* popover) {
            // Closing may delete the popover, so the wait watches it through a guarded pointer and
            // accepts either gone or hidden. The next popover then opens with no other in the way.
            QPointer<QWidget> watched(popover);
            popover->close();
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return watched.isNull() || !watched->isVisible(); }, otherProcessWait));
        };

        // The pane has to be in the corner before the click, because the popover takes its place
        // when it opens.
        QRect control = toCorner(bar->findChild<QPushButton*>("gitCommit"));
        QTest::mouseClick(bar->findChild<QPushButton*>("gitCommit"), Qt::LeftButton);
        expectOnScreen(bar->commitPopover(), control, true, "commit");
        closeAndWait(bar->commitPopover());

        control = toCorner(bar->findChild<QPushButton*>("gitPush"));
        QTest::mouseClick(bar->findChild<QPushButton*>("gitPush"), Qt::LeftButton);
        expectOnScreen(bar->pushPopover(), control, true, "push");
        // Choosing a target branch grows the popover: it is placed again.
        bar->pushPopover()->findChild<QCheckBox*>("gitPushSameBranch")->click();
        // Uses the control's rectangle from before, as only the popover has changed size and the
        // pane has not moved.
        expectOnScreen(bar->pushPopover(), control, true, "push-target");
        closeAndWait(bar->pushPopover());

        control = toCorner(bar->findChild<QPushButton*>("gitBranchWithChanges"));
        QTest::mouseClick(bar->findChild<QPushButton*>("gitBranchWithChanges"), Qt::LeftButton);
        expectOnScreen(bar->branchPopover(), control, true, "branch-with-changes");
        // The hint under the name has the popover's width: every line of it shows whole.
        auto* hint = bar->branchPopover()->findChild<QLabel*>("gitNewBranchHint");
        ASSERT_NE(hint, nullptr);
        // Wraps the text at the label's real width with ample height to spare, which gives the
        // height the hint needs. A shorter label would cut off its last line.
        const QRect needed = hint->fontMetrics().boundingRect(QRect(0, 0, hint->width(), 10'000),
                                                              Qt::TextWordWrap, hint->text());
        EXPECT_GE(hint->height(), needed.height());
        // Leaves 24 pixels for the margins. A hint narrower than that would wrap earlier than it
        // has to.
        EXPECT_GE(hint->width(), bar->branchPopover()->contentsRect().width() - 24);
        closeAndWait(bar->branchPopover());

        auto* flowButton = flow->findChild<QPushButton*>("gitBranchFlowButton");
        // The button ends its row at the trailing edge.
        EXPECT_EQ(flowButton->mapTo(flow, QPoint(flowButton->width(), 0)).x(), flow->width() - 12);
        control = toCorner(flowButton);
        // Opens the flow through its own method instead of a click; its popover is still expected
        // beside the button.
        flow->togglePopover();
        expectOnScreen(flow->popover(), control, true, "branch-flow");
        BridgeGitBranchFlowView* flowView = flow->flowView();
        QTest::mouseClick(flowView->tagListButton(), Qt::LeftButton);
        // This popover opens from inside the flow's popover, so no control in the pane is given
        // and only the screen's edges are checked.
        expectOnScreen(flowView->tagListPopover(), {}, false, "tag-list");
        closeAndWait(flowView->tagListPopover());
        // Triggers the action on a menu that is built but not shown, which avoids a menu loop that
        // would block the test.
        flowView->buildCommitMenu(0)->findChild<QAction*>("createTag")->trigger();
        expectOnScreen(flowView->tagComposer(), {}, false, "tag-composer");
        closeAndWait(flowView->tagComposer());
        // The flow's popover goes last, because the tag list and the tag composer are both reached
        // through its view.
        closeAndWait(flow->popover());

        control = toCorner(stash->findChild<QPushButton*>("gitStashCreate"));
        QTest::mouseClick(stash->findChild<QPushButton*>("gitStashCreate"), Qt::LeftButton);
        expectOnScreen(stash->createPopover(), {}, false, "stash-create");
        closeAndWait(stash->createPopover());
        // Puts the whole section in the corner. The returned rectangle is not needed, since the
        // diff is not compared with a control.
        toCorner(stash);
        stash->showFileDiff("notes.txt");
        expectOnScreen(stash->diffPopover(), {}, false, "stash-diff");
        closeAndWait(stash->diffPopover());

        const QModelIndex mainRow = outline->indexOfID("local:main");
        // The viewport is passed rather than the outline, because visualRect gives the row in the
        // viewport's coordinates.
        control = toCorner(outline->viewport(), outline->visualRect(mainRow));
        // Picks the entry by object name, so neither its position nor its label matters.
        for (QAction* action : outline->buildContextMenu(mainRow)->actions())
            if (action->objectName() == "createBranch")
                action->trigger();
        expectOnScreen(outline->newBranchPopover(), control, false, "new-branch");
        // A refused name shows a message under the field: the taller popover stays on the screen.
        QTest::keyClicks(outline->newBranchPopover()->findChild<QLineEdit*>("gitNewBranchPopoverName"),
                         "a..b");
        // Git does not allow two dots in a row in a branch name, so Return has to be refused with
        // the popover left open.
        QTest::keyClick(outline->newBranchPopover()->findChild<QLineEdit*>("gitNewBranchPopoverName"),
                        Qt::Key_Return);
        // The popover must still exist after the refusal, as the message and the new placement are
        // both read from it.
        ASSERT_NE(outline->newBranchPopover(), nullptr);
        EXPECT_TRUE(
            outline->newBranchPopover()->findChild<QLabel*>("gitNewBranchPopoverRefusal")->isVisible());
        expectOnScreen(outline->newBranchPopover(), control, false, "new-branch-refused");
        closeAndWait(outline->newBranchPopover());
    }
}

TEST_F(GitPanelOnScreenTest, ChangesOutline) {
    const QString repository = makeRepository("repo");
    // Covers the different kinds of change: README is staged and then edited again, new.txt is
    // staged as new, old.txt is deleted but not staged, and two files are untracked, one of them
    // inside folders.
    runGitScript(
        "echo old > old.txt && git add old.txt && git commit -qm old && rm old.txt && "
        "echo 1 > README && git add README && echo 2 >> README && echo n > new.txt && git add new.txt && "
        "mkdir -p Sources/App && echo x > Sources/App/main.cpp && echo y > notes.txt",
        repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        BridgeGitChangesOutlineView view({});
        view.resize(320, 260);
        view.setSnapshot(snapshot);
        // Selects the first change of section 1. The selection is set by change id, apart from the
        // view's current index, which goes to another row below.
        view.setSelectedChangeIDs(
            QSet<BridgeGitChangeID>{changeIDOf(view.changesModel()->sectionChanges(1).first())});
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, otherProcessWait));
        // The keyboard's current row, a row below the selected one.
        view.activateWindow();
        view.setFocus();
        // Focus arrives asynchronously from the window system, and the current row is meant to be
        // grabbed as it looks with the keyboard in the view.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }, otherProcessWait));
        // The second change of the same section becomes current, so the selected and the current
        // row are two different rows in the picture.
        view.setCurrentIndex(view.indexOfChange(view.changesModel()->sectionChanges(1).at(1).id()));
        const QImage shot = view.grab().toImage();
        shot.save(QStringLiteral("git-changes-%1.png").arg(dark ? "dark" : "light"));
        // The selected row's bar in the accent at the row's leading edge.
        const QRect row =
            view.visualRect(view.indexOfChange(view.changesModel()->sectionChanges(1).first().id()));
        // One pixel in from the row's left edge and halfway down is inside the bar. The tolerance
        // allows for blending with the row behind it.
        EXPECT_LT(
            colourDistance(shot.pixelColor(row.left() + 1, row.center().y()), GitPanelColours::accent(&view)),
            60);
    }
}

} // namespace
} // namespace corvane::test
