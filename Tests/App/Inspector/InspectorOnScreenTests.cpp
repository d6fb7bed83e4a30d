// The pane as a person sees it, under Xvfb: each tab at the narrow and a wide width, light and dark.
// The screenshots stay in the build folder.
#include "InspectorTestSupport.h"
#include "Support/Waits.h"

#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorSegmentedPicker.h"
#include "Inspector/InspectorSettings.h"
#include "Kit/Typography.h"
#include "Support/OnScreenLook.h"
#include "Support/TerminalTestSupport.h"
#include "Support/WidgetWaits.h"
#include "Terminal/BridgeTerminalView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFontMetrics>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>

namespace corvane::test {
namespace {

// Shows a real BridgeInspectorView on a display and judges it by widget geometry and by the pixels
// of its screenshots. A test builds a git repository, opens the view on it, switches tabs through
// the view's model, and waits for shells, git work and layout to settle before it measures
// anything. Waiting comes first because a picture taken too early shows a half-built pane. The
// application palette is state the tests share with whatever runs next in the process, so the
// fixture records it before a test and puts it back afterwards.
class InspectorOnScreenTest : public InspectorTest {
protected:
    void SetUp() override {
        // Skipping comes before the base SetUp, so a skipped test has set up nothing; TearDown
        // repeats the same condition to match.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as InspectorOnScreen)";
        InspectorTest::SetUp();
        original = QApplication::palette();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped. Without this return, the
        // default-constructed palette would be applied and the base would tear down what was never
        // set up.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return;
        QApplication::setPalette(original);
        InspectorTest::TearDown();
    }

    // Every terminal page the pane shows has its emulator up.
    static bool shownTerminalPagesReady(const QWidget& pane) {
        // The search covers all descendants, hidden ones too. With no terminal page in the pane,
        // all_of over the empty list is true, so the same wait serves the tabs that have no
        // terminal.
        const QList<BridgeTerminalView*> pages = pane.findChildren<BridgeTerminalView*>();
        return std::all_of(pages.begin(), pages.end(), [](const BridgeTerminalView* page) {
            // A hidden page counts as ready, so the wait cannot hang on a shell that is not on
            // screen.
            return !page->isVisible() || page->isReady();
        });
    }

    // `child` lies wholly inside the pane, as drawn.
    static void expectInside(const QWidget& pane, const QWidget* child, const char* what) {
        // A failed ASSERT leaves only this helper: a findChild that found nothing is reported here
        // before it is dereferenced, and the calling test goes on to its next check.
        ASSERT_TRUE(child) << what;
        EXPECT_TRUE(child->isVisible()) << what;
        // Position is taken in the pane's coordinates, however deeply the child is nested. A child
        // at x 270 and 20 wide covers 270 to 289, so it fails in a pane 280 wide, whose last
        // column is 279.
        const QRect area(child->mapTo(&pane, QPoint(0, 0)), child->size());
        EXPECT_TRUE(pane.rect().contains(area))
            << what << " at " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height()
            << " in a pane " << pane.width() << " wide";
    }

    // Each text of the git panel's banner against the ground it is drawn on, from the pixels: the
    // message on the banner's tint, the tone's word on its pill.
    static void expectBannerTextsRead(const QWidget& pane, const QImage& shot, const char* what) {
        // Widget geometry is in logical pixels while the image is in device pixels. At a ratio of
        // 2, a label at 10,20 sized 60x16 becomes 20,40 sized 120x32 in the picture.
        const qreal scale = shot.devicePixelRatio();
        for (const char* name : {"gitFeedbackMessage", "gitFeedbackTone"}) {
            auto* label = pane.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_TRUE(label && label->isVisible()) << name;
            const QRect area(label->mapTo(&pane, QPoint(0, 0)), label->size());
            const QRect pixels(area.topLeft() * scale, area.size() * scale);
            // Two image pixels come off each side, which keeps the label's edges and what lies
            // beyond them out of the measurement. 4.5:1 is the WCAG AA minimum for text of
            // ordinary size.
            EXPECT_GE(contrastInPicture(shot, pixels.adjusted(2, 2, -2, -2)), 4.5) << what << " " << name;
        }
    }

    // Doubles as the light look in the tests that switch between light and dark.
    QPalette original;
};

// One view goes through all the combinations of palette, width and tab, so the state of one round
// carries into the next, as it does when a user resizes and switches.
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
    // The git tab is chosen first so that its loading is done before the banner is raised. The
    // banner is raised only once, yet each later visit to the git tab expects to find it.
    view.model().setSelectedTab(BridgeInspectorTab::git);
    waitForQuiet(view.model());
    view.model().finishGitCommand(std::nullopt); // a success banner to look at
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        for (const int width : {BridgeInspectorView::kMinimumWidth + 20, 520}) {
            view.resize(width, 640);
            for (const auto tab : allInspectorTabs()) {
                view.model().setSelectedTab(tab);
                // Shells come up in other processes, so their pages are awaited before the layout
                // is, and both before anything is measured or pictured.
                ASSERT_TRUE(QTest::qWaitFor([&] { return shownTerminalPagesReady(view); }, otherProcessWait));
                ASSERT_TRUE(waitForLaidOut(&view));
                SCOPED_TRACE(
                    QStringLiteral("%1 %2 %3").arg(toString(tab)).arg(width).arg(dark).toStdString());
                // A window grows past the size asked for when its layout needs more room. Without
                // this check, a tab too wide for the pane would widen it and the containment
                // checks would still pass.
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
                const QImage image = steadyPicture(&view);
                ASSERT_FALSE(image.isNull());
                // Tab, width and palette are all in the name, or later rounds would overwrite the
                // pictures of earlier ones.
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
// came while the pointer was over the git panel's picker: the picker stays where it was, the banner drawn
// over it taking the clicks where it draws, and once the pointer has left, the banner's texts read on its
// ground, a success's and a failure's, in the light palette, a dark one and KDE's Breeze Dark.
TEST_F(InspectorOnScreenTest, ManyShellsAndABannerThatCameUnderThePointerInEveryPalette) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    writeFile(folder + QStringLiteral("/a.txt"), "changed\n");
    prepareZshHome(env.home());
    BridgeInspectorView view(project(folder), services());
    view.resize(BridgeInspectorView::kMinimumWidth + 20, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, otherProcessWait));
    // The lambda returns the image, so it has to use EXPECT: ASSERT expands to a bare return,
    // which does not compile in a function with a result.
    const auto shoot = [&](const QString& name) {
        const QImage image = steadyPicture(&view);
        EXPECT_TRUE(image.save(QDir::current().filePath(name)));
        return image;
    };

    view.model().setSelectedTab(BridgeInspectorTab::terminal);
    auto* plus = view.findChild<QToolButton*>(QStringLiteral("terminalAddTabButton"));
    ASSERT_TRUE(plus);
    // Choosing the terminal tab has already given the first shell, so five clicks make six.
    for (int added = 0; added < 5; ++added)
        QTest::mouseClick(plus, Qt::LeftButton);
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownTerminalPagesReady(view); }, otherProcessWait));
        ASSERT_TRUE(waitForLaidOut(&view));
        auto* strip = view.findChild<QScrollArea*>(QStringLiteral("terminalTabStrip"));
        // Buttons are looked up afresh for each palette and hidden ones are passed over, so no
        // pointer is kept across a change of the strip.
        for (auto* tab : view.findChildren<QAbstractButton*>(QStringLiteral("terminalTab"))) {
            if (tab->isVisible() && tab->text() == QStringLiteral("Shell 6")) {
                // Mapping into the viewport takes the scroll position into account, so a tab cut
                // off at either end of the strip fails.
                EXPECT_TRUE(strip->viewport()->rect().contains(
                    QRect(tab->mapTo(strip->viewport(), QPoint(0, 0)), tab->size())));
            }
        }
        shoot(QStringLiteral("inspector-terminal-six-shells-%1.png").arg(dark ? "dark" : "light"));
    }

    QApplication::setPalette(original);
    view.model().setSelectedTab(BridgeInspectorTab::git);
    waitForQuiet(view.model());
    ASSERT_TRUE(waitForLaidOut(&view));
    auto* picker = view.findChild<QWidget*>(QStringLiteral("gitNavigatorPicker"));
    ASSERT_TRUE(picker);
    const struct {
        const char* name;
        // An error text makes the banner a failure; an empty optional makes it a success.
        std::optional<QString> error;
    } banners[] = {
        {"failure", QStringLiteral("error: Your local changes to the following files would be overwritten by "
                                   "merge: a.txt")},
        {"success", std::nullopt},
    };
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {
        {"light", original}, {"dark", darkTestPalette()}, {"breeze-dark", darkDesktopWithoutPlaceholder()}};
    for (const auto& banner : banners) {
        SCOPED_TRACE(banner.name);
        // The round before ended in the last of the dark palettes, so each banner starts again
        // from the original one.
        QApplication::setPalette(original);
        ASSERT_TRUE(waitForLaidOut(&view));
        // Both points are taken before the banner exists and in global coordinates, so they still
        // mean the same places on screen after the pane has been laid out again.
        const QPoint spot = picker->mapToGlobal(picker->rect().center());
        const QPoint place = picker->mapToGlobal(QPoint(0, 0));
        QCursor::setPos(spot);
        // Moving the cursor takes effect only once the window system's event arrives. The banner
        // must come after that, or it would arrive with the pointer still elsewhere and the case
        // would not be tested.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->underMouse(); }, otherProcessWait));
        view.model().finishGitCommand(banner.error);
        ASSERT_TRUE(waitForLaidOut(&view));
        shoot(QStringLiteral("inspector-git-%1-banner-under-pointer.png")
                  .arg(QString::fromLatin1(banner.name)));
        EXPECT_EQ(picker->mapToGlobal(QPoint(0, 0)), place);
        auto* row = view.findChild<QWidget*>(QStringLiteral("gitFeedbackRow"));
        ASSERT_TRUE(row);
        // What the pointer is over is what is drawn there: the banner where it covers the picker.
        QWidget* under = QApplication::widgetAt(spot);
        // Which widget is expected depends on whether the banner reaches the picker's centre: a
        // row covering y 40 to 87 takes a spot at y 70, but not one at y 95. isAncestorOf does not
        // count the widget itself, so the hit has to be on a child.
        EXPECT_TRUE(QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(spot)
                        ? row->isAncestorOf(under)
                        : picker->isAncestorOf(under));
        // The pointer goes 200 pixels beyond the pane's right edge, which ends the hover that held
        // the picker in place.
        QCursor::setPos(view.mapToGlobal(QPoint(view.width() + 200, 0)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Being visible is not enough, since the row may still be short of its full
                // height. The fixed floor of 20 also rejects a collapsed row whose own minimum
                // hint is tiny or invalid.
                return row->isVisible() && row->height() >= row->minimumSizeHint().height() &&
                       row->height() > 20;
            },
            otherProcessWait))
            << "the banner never took its room";
        for (const auto& palette : palettes) {
            // Kept in a named string because the helper is handed its c_str(), which must stay
            // valid through the call.
            const std::string what = std::string(banner.name) + " " + palette.name;
            SCOPED_TRACE(what);
            QApplication::setPalette(palette.palette);
            ASSERT_TRUE(waitForLaidOut(&view));
            // The picture that is measured is the one that is saved, so a contrast failure can be
            // looked at exactly as it was judged.
            const QImage shot =
                shoot(QStringLiteral("inspector-git-%1-banner-%2.png")
                          .arg(QString::fromLatin1(banner.name), QString::fromLatin1(palette.name)));
            expectBannerTextsRead(view, shot, what.c_str());
        }
    }
}

// The git tab's status letters, each on its badge of its own hue: a conflict's U, an untracked file's ?,
// a change's M and an added file's A read at 4.5:1 on the badge as the pixels show it, in the light look
// and in Adwaita dark (the light look had U at 2.46, ? at 2.67 and M at 3.86). Pictured.
TEST_F(InspectorOnScreenTest, TheGitTabsStatusLettersReadOnTheirBadgesInTheLightLookAndAdwaitaDark) {
    const QString folder = makeRepository(
        QStringLiteral("repo"), {{QStringLiteral("a.txt"), "base\n"}, {QStringLiteral("b.txt"), "b\n"}});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-qb"), QStringLiteral("other")});
    writeFile(folder + QStringLiteral("/a.txt"), "theirs\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("theirs")});
    // The dash returns to the branch left before, so the test does not depend on what git names
    // the first branch.
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-")});
    // Both branches now change the same line of a.txt from "base", one to "theirs" and one to
    // "ours", which git cannot merge by itself.
    writeFile(folder + QStringLiteral("/a.txt"), "ours\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("ours")});
    // The merge stops on the conflict, as it should.
    QProcess merge;
    merge.setWorkingDirectory(folder);
    merge.start(QStringLiteral("git"),
                {QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("other")});
    ASSERT_TRUE(merge.waitForFinished(otherProcessWait));
    ASSERT_NE(merge.exitCode(), 0) << "the merge did not stop on its conflict";
    writeFile(folder + QStringLiteral("/b.txt"), "changed\n");
    writeFile(folder + QStringLiteral("/added.txt"), "added\n");
    // Staging has to wait until the merge has stopped: git refuses to start a merge over staged
    // changes, which would also exit non-zero but leave no conflict, and so no U. The folder now
    // holds a.txt in conflict, b.txt changed, added.txt staged and new.txt untracked.
    git(folder, {QStringLiteral("add"), QStringLiteral("added.txt")});
    writeFile(folder + QStringLiteral("/new.txt"), "new\n");
    BridgeInspectorView view(project(folder), services());
    view.resize(420, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, otherProcessWait));
    view.model().setSelectedTab(BridgeInspectorTab::git);
    waitForQuiet(view.model());
    auto* outline = view.findChild<BridgeGitChangesOutlineView*>();
    ASSERT_TRUE(outline);
    const struct {
        const char* name;
        QPalette palette;
    } looks[] = {{"light", lightLookPalette()}, {"adwaita-dark", adwaitaDarkPalette()}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        QApplication::setPalette(look.palette);
        ASSERT_TRUE(waitForLaidOut(&view));
        const QImage shot = steadyPicture(&view);
        ASSERT_TRUE(shot.save(QDir::current().filePath(
            QStringLiteral("inspector-git-letters-%1.png").arg(QLatin1String(look.name)))));
        const qreal ratio = shot.devicePixelRatio();
        // Starts empty for each look, so a letter seen in the first cannot stand in for one
        // missing from the second.
        QSet<QString> letters;
        QAbstractItemModel* rows = outline->model();
        // A std::function, because the lambda calls itself by name to go down the tree.
        std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
            for (int i = 0; i < rows->rowCount(parent); ++i) {
                const QModelIndex index = rows->index(i, 0, parent);
                // Children are visited before the row's type is looked at, so changes nested under
                // rows of other types are still reached.
                visit(index);
                if (BridgeGitChangesModel::RowType(index.data(BridgeGitChangesModel::RowTypeRole).toInt()) !=
                    BridgeGitChangesModel::RowType::change)
                    continue;
                const QString code = index.data(BridgeGitChangesModel::CodeRole).toString();
                const QRect row = outline->visualRect(index);
                // A row without a rectangle is not drawn, for instance inside a collapsed parent.
                // It is left out of the letters too, so the final check notices if it was the only
                // one with its letter.
                if (row.isEmpty())
                    continue;
                // The badge as the row paints it, at its trailing edge, less its rounded rim.
                const int width =
                    QFontMetrics(Typography::font(10, Typography::Weight::bold)).horizontalAdvance(code) + 8;
                // The painted badge ends 4 short of the row's right edge, and 2 more come off each
                // side. With row.right() at 399 and a width of 16, the badge covers 379 to 394 and
                // the part measured 381 to 392; vertically it is 12 high around the row's centre.
                const QRect badge(row.right() - 4 - width + 2, row.center().y() - 6, width - 4, 12);
                // Row rectangles are relative to the viewport, not to the outline, so the mapping
                // starts there; the result is then scaled by the device pixel ratio as the image
                // needs.
                const QRect onShot(outline->viewport()->mapTo(&view, badge.topLeft()), badge.size());
                letters.insert(code);
                EXPECT_GE(contrastInPicture(shot, QRect(onShot.topLeft() * ratio, onShot.size() * ratio)),
                          4.5)
                    << "the letter " << code.toStdString() << " of " << index.data().toString().toStdString();
            }
        };
        // An invalid index stands for the root, so the walk begins at the top-level rows.
        visit({});
        // Contrast is checked only for rows that were found, so without this a missing row would
        // let the test pass with its letter unmeasured.
        for (const char* letter : {"U", "?", "M", "A"})
            EXPECT_TRUE(letters.contains(QString::fromLatin1(letter))) << letter;
    }
}

} // namespace
} // namespace corvane::test
