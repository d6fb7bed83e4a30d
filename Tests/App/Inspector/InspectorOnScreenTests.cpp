// The pane as a person sees it, under Xvfb: each tab at the narrow and a wide width, light and dark.
// The screenshots stay in the build folder.
#include "InspectorTestSupport.h"
#include "Support/Waits.h"

#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorSegmentedPicker.h"
#include "Inspector/InspectorSettings.h"
#include "Support/OnScreenLook.h"
#include "Support/TerminalTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace corvane::test {
namespace {

class InspectorOnScreenTest : public InspectorTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as InspectorOnScreen)";
        InspectorTest::SetUp();
        original = QApplication::palette();
    }
    void TearDown() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return;
        QApplication::setPalette(original);
        InspectorTest::TearDown();
    }

    // `child` lies wholly inside the pane, as drawn.
    static void expectInside(const QWidget& pane, const QWidget* child, const char* what) {
        ASSERT_TRUE(child) << what;
        EXPECT_TRUE(child->isVisible()) << what;
        const QRect area(child->mapTo(&pane, QPoint(0, 0)), child->size());
        EXPECT_TRUE(pane.rect().contains(area))
            << what << " at " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
            << " in a pane " << pane.width() << " wide";
    }

    // The banner lies over the changes, and its lower edge falls inside a row of them: that row shows
    // nothing of itself under the banner (a descender's foot, one pixel under the frame), only the pane's
    // own ground down to the row's end.
    static void expectNoRowCutUnderTheBanner(const QWidget& pane, const QImage& shot) {
        auto* banner = pane.findChild<QWidget*>(QStringLiteral("gitFeedbackRow"));
        auto* outline = pane.findChild<QTreeView*>(QStringLiteral("gitChangesOutline"));
        ASSERT_TRUE(banner && banner->isVisible());
        ASSERT_TRUE(outline && outline->isVisible());
        const qreal scale = shot.devicePixelRatio();
        const auto pixel = [&](int x, int y) { return shot.pixelColor(QPoint(x, y) * scale); };
        const QColor ground = pixel(5, pane.height() - 5);
        const int edge = banner->mapTo(&pane, QPoint(0, banner->height())).y();
        const QPoint origin = outline->viewport()->mapTo(&pane, QPoint(0, 0));
        int cut = 0;
        int stray = 0;
        for (QModelIndex index = outline->model()->index(0, 0); index.isValid();
             index = outline->indexBelow(index)) {
            const QRect row = outline->visualRect(index).translated(origin);
            if (row.top() >= edge || row.bottom() < edge)
                continue;
            ++cut;
            for (int y = edge; y <= row.bottom(); ++y) {
                for (int x = origin.x(); x < origin.x() + outline->viewport()->width(); ++x) {
                    if (colourDistance(pixel(x, y), ground) > 12)
                        ++stray;
                }
            }
        }
        ASSERT_EQ(cut, 1) << "the banner's edge no longer falls inside a row: the check has nothing to see";
        EXPECT_EQ(stray, 0) << "pixels of the row the banner's edge cuts show under it";
    }

    QPalette original;
};

TEST_F(InspectorOnScreenTest, EachTabKeepsItsPickerAndButtonsInsideThePaneAtBothWidths) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    writeFile(folder + QStringLiteral("/a.txt"), "changed\n");
    writeFile(folder + QStringLiteral("/new.txt"), "new\n");
    prepareZshHome(env.home());
    BridgeInspectorView view(project(folder), services());
    view.setWindowTitle(QStringLiteral("Inspector"));
    view.resize(280, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, otherProcessWait));
    view.model().setSelectedTab(BridgeInspectorTab::git);
    waitForQuiet(view.model());
    view.model().finishGitCommand(std::nullopt); // a success banner to look at
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        for (const int width : {BridgeInspectorView::kMinimumWidth + 20, 520}) {
            view.resize(width, 640);
            for (const auto tab : allInspectorTabs()) {
                view.model().setSelectedTab(tab);
                QTest::qWait(tab == BridgeInspectorTab::terminal ? 1500 : 150);
                SCOPED_TRACE(
                    QStringLiteral("%1 %2 %3").arg(toString(tab)).arg(width).arg(dark).toStdString());
                EXPECT_EQ(view.width(), width);
                expectInside(view, &view.tabPicker(), "tab picker");
                for (int index = 0; index < 3; ++index)
                    expectInside(view, view.tabPicker().segment(index), "tab segment");
                if (tab == BridgeInspectorTab::files)
                    expectInside(view, view.findChild<QToolButton*>(QStringLiteral("filesRefreshButton")),
                                 "files refresh");
                if (tab == BridgeInspectorTab::git) {
                    expectInside(view, view.findChild<QToolButton*>(QStringLiteral("gitRefreshButton")),
                                 "git refresh");
                    expectInside(view, view.findChild<QWidget*>(QStringLiteral("gitFeedbackRow")), "banner");
                    expectInside(view, view.findChild<QWidget*>(QStringLiteral("gitNavigatorPicker")),
                                 "navigator");
                }
                if (tab == BridgeInspectorTab::terminal)
                    for (const char* name :
                         {"terminalAddTabButton", "terminalRestartButton", "terminalStopButton"})
                        expectInside(view, view.findChild<QToolButton*>(QString::fromLatin1(name)), name);
                const QImage image = view.screen()->grabWindow(view.winId()).toImage();
                ASSERT_FALSE(image.isNull());
                const QString name = QStringLiteral("inspector-%1-%2-%3.png")
                                         .arg(toString(tab))
                                         .arg(width)
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                ASSERT_TRUE(image.save(QDir::current().filePath(name)));
            }
        }
    }
}

// Six shells in the narrow pane, the last one current and whole beside the "+" button; then a banner that
// came while the pointer was over the git panel, drawn over the picker on the pane's own ground.
TEST_F(InspectorOnScreenTest, ManyShellsAndABannerThatCameUnderThePointerInBothPalettes) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    prepareZshHome(env.home());
    BridgeInspectorView view(project(folder), services());
    view.resize(BridgeInspectorView::kMinimumWidth + 20, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, otherProcessWait));
    const auto shoot = [&](const QString& name) {
        const QImage image = view.screen()->grabWindow(view.winId()).toImage();
        EXPECT_TRUE(image.save(QDir::current().filePath(name)));
        return image;
    };

    view.model().setSelectedTab(BridgeInspectorTab::terminal);
    auto* plus = view.findChild<QToolButton*>(QStringLiteral("terminalAddTabButton"));
    ASSERT_TRUE(plus);
    for (int added = 0; added < 5; ++added)
        QTest::mouseClick(plus, Qt::LeftButton);
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        QTest::qWait(1500);
        auto* strip = view.findChild<QScrollArea*>(QStringLiteral("terminalTabStrip"));
        for (auto* tab : view.findChildren<QAbstractButton*>(QStringLiteral("terminalTab"))) {
            if (tab->isVisible() && tab->text() == QStringLiteral("Shell 6")) {
                EXPECT_TRUE(strip->viewport()->rect().contains(
                    QRect(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size())));
            }
        }
        shoot(QStringLiteral("inspector-terminal-six-shells-%1.png").arg(dark ? "dark" : "light"));
    }

    view.model().setSelectedTab(BridgeInspectorTab::git);
    waitForQuiet(view.model());
    QTest::qWait(150);
    auto* picker = view.findChild<QWidget*>(QStringLiteral("gitNavigatorPicker"));
    ASSERT_TRUE(picker);
    QCursor::setPos(picker->mapToGlobal(picker->rect().center()));
    view.model().finishGitCommand(QStringLiteral("error: Your local changes to the following files would be "
                                                 "overwritten by merge: a.txt"));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        QTest::qWait(200);
        const QImage shot =
            shoot(QStringLiteral("inspector-git-banner-under-pointer-%1.png").arg(dark ? "dark" : "light"));
        expectNoRowCutUnderTheBanner(view, shot);
    }
    QCursor::setPos(view.mapToGlobal(QPoint(view.width() + 200, 0)));
    QTest::qWait(200);
    shoot(QStringLiteral("inspector-git-banner-pointer-gone-dark.png"));
}

} // namespace
} // namespace corvane::test
