#include "Diff/NativeDiffView.h"
#include "GitPanel/BridgeGitActionBarView.h"
#include "GitPanel/BridgeGitBranchFlowButton.h"
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "GitPanel/BridgeGitCommitGraphCanvas.h"
#include "GitPanel/BridgeGitCommitListModel.h"
#include "GitPanel/BridgeGitNavigatorModePicker.h"
#include "GitPanel/BridgeGitSourceControlHeaderView.h"
#include "GitPanel/BridgeGitStashSectionView.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanelTestSupport.h"
#include "Shell/CorvaneTheme.h"
#include "Support/OnScreenLook.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace corvane::test {
namespace {

// The git panel as a real X server draws it (Xvfb, see the CMake list); offscreen these skip. The
// screenshots stay in the build folder.
class GitPanelOnScreenTest : public GitPanelTest {
protected:
    void SetUp() override {
        GitPanelTest::SetUp();
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as GitPanelOnScreen)";
        original = QApplication::palette();
    }
    void TearDown() override { QApplication::setPalette(original); }

    // The rows of `image` holding a pixel within `tolerance` of `colour`, and the rightmost such column.
    static std::pair<std::pair<int, int>, int> extentOf(const QImage& image, const QColor& colour,
                                                        int tolerance) {
        int top = -1, bottom = -1, right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (colourDistance(image.pixelColor(x, y), colour) <= tolerance) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    right = std::max(right, x);
                }
        return {{top, bottom}, right};
    }

    QPalette original;
};

TEST_F(GitPanelOnScreenTest, HeaderPillsWrapInANarrowPaneInsteadOfLeavingIt) {
    const QString origin = makeRepository("origin-work");
    runGitScript("git checkout -qb feature/login-screen-redesign && git clone -q --bare . ../remote.git",
                 origin);
    const QString clone = folder("corvane-project");
    runGitScript(
        "git clone -q -b feature/login-screen-redesign ../remote.git . && echo 1 >> README && "
        "git commit -qam ahead && mkdir -p Sources/App && echo x > Sources/App/main.cpp && echo y >> README",
        clone);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(clone);

    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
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
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
            QTest::qWait(50);
            const QImage shot = pane.grab().toImage();
            shot.save(QStringLiteral("git-tab-%1-%2.png").arg(width).arg(dark ? "dark" : "light"));

            // The upstream's value is drawn in blue, the ahead count in green (looked for in the header).
            const QImage headerShot = shot.copy(QRect(0, header->y(), width, header->height()));
            const auto blue = extentOf(headerShot, GitPanelColours::systemBlue(header), 60);
            const auto green = extentOf(headerShot, GitPanelColours::systemGreen(header), 60);
            ASSERT_GE(blue.first.first, 0) << width;
            ASSERT_GE(green.first.first, 0) << width;
            const bool sameLine =
                green.first.first <= blue.first.second && blue.first.first <= green.first.second;
            EXPECT_EQ(sameLine, width == 520) << "width " << width << (dark ? " dark" : " light");
            EXPECT_LT(std::max(blue.second, green.second), width - 12) << "past the pane at " << width;
        }
    }
}

TEST_F(GitPanelOnScreenTest, TheFlowPopoverStrokesTheGraphAtItsLanes) {
    const QString repository = makeRepository("repo");
    runGitScript("git checkout -qb feature && echo f > f && git add f && git commit -qm feature && "
                 "git checkout -q main && echo m > m && git add m && git commit -qm main && "
                 "git merge -q --no-edit feature && git tag v1",
                 repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    ASSERT_EQ(snapshot.commits.size(), 4);

    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        BridgeGitBranchFlowButton button({});
        button.setState(snapshot, snapshot.commits.at(1).id, std::nullopt, false, false);
        button.resize(420, 40);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        button.togglePopover();
        QWidget* popover = button.popover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        QTest::qWait(50);
        const QImage shot = popover->grab().toImage();
        shot.save(QStringLiteral("git-branch-flow-%1.png").arg(dark ? "dark" : "light"));

        BridgeGitBranchFlowView* view = button.flowView();
        const auto& rows = view->commitModel()->rows();
        QWidget* viewport = view->commitList()->viewport();
        const QColor background = shot.pixelColor(viewport->mapTo(popover, QPoint(2, 2)));
        const auto inked = [&](const QPoint& origin, double x, double y) {
            return colourDistance(shot.pixelColor(origin.x() + 5 + int(x), origin.y() + int(y)), background) >
                   40;
        };
        for (int i = 0; i < rows.size(); ++i) {
            const QPoint origin = viewport->mapTo(
                popover, view->commitList()->visualRect(view->commitModel()->index(i)).topLeft());
            EXPECT_TRUE(inked(origin, CommitGraphMetrics::laneX(rows.at(i).commitLane), 25))
                << "dot of row " << i;
            if (i + 1 < rows.size()) {
                for (qsizetype lane = 0; lane < rows.at(i).topLanes.size(); ++lane) {
                    if (rows.at(i).bottomLanes.indexOf(rows.at(i).topLanes.at(lane)) == lane) {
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
        ASSERT_NE(view->tagListPopover(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->tagListPopover()));
        QTest::qWait(50);
        view->tagListPopover()->grab().save(
            QStringLiteral("git-tag-list-%1.png").arg(dark ? "dark" : "light"));
        EXPECT_EQ(view->tagListPopover()->width(), 260);
        view->tagListPopover()->close();
    }
}

TEST_F(GitPanelOnScreenTest, TheStashFileDiffShowsInTheDiffView) {
    const QString repository = makeRepository("repo");
    runGitScript("printf 'one\\ntwo\\nthree\\n' > notes.txt && git add notes.txt && git commit -qm notes && "
                 "printf 'one\\n2\\nthree\\nfour\\n' > notes.txt && git stash -q -m 'notes edit'",
                 repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
        section.showFileDiff("notes.txt");
        QWidget* popover = section.diffPopover();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        QTest::qWait(50);
        popover->grab().save(QStringLiteral("git-stash-diff-%1.png").arg(dark ? "dark" : "light"));
        auto* diff = popover->findChild<NativeDiffView*>();
        ASSERT_NE(diff, nullptr);
        EXPECT_TRUE(diff->isVisible());
        EXPECT_GE(diff->rows().size(), 6);
        popover->close();
    }
}

TEST_F(GitPanelOnScreenTest, ChangesOutline) {
    const QString repository = makeRepository("repo");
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
        view.setSelectedChangeIDs(
            QSet<BridgeGitChangeID>{changeIDOf(view.changesModel()->sectionChanges(1).first())});
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QImage shot = view.grab().toImage();
        shot.save(QStringLiteral("git-changes-%1.png").arg(dark ? "dark" : "light"));
        // The selected row's bar in the accent at the row's leading edge.
        const QRect row =
            view.visualRect(view.indexOfChange(view.changesModel()->sectionChanges(1).first().id()));
        EXPECT_LT(
            colourDistance(shot.pixelColor(row.left() + 1, row.center().y()), GitPanelColours::accent(&view)),
            60);
    }
}

} // namespace
} // namespace corvane::test
