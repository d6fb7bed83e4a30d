/*
 * Draws the main window in a light and a dark palette at two sidebar widths and checks that
 * nothing in the sidebar reaches past its column. Each round builds an application over the same
 * settings store, gives it a selected project with a long name and path, and sets the splitter
 * before it measures. The check is made twice: from widget geometry, then from pixels of the
 * grabbed picture, so a layout that adds up but paints wrongly is noticed too.
 */
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/HostingButton.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "WindowOnScreenFixture.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>

namespace corvane::test {
namespace {

// The window's sidebar as a real X server draws it.
class WindowSidebarOnScreenTest : public WindowOnScreenFixture {
protected:
};

TEST_F(WindowSidebarOnScreenTest, AtItsNarrowestAndIdealWidthsNothingReachesPastTheColumnsEdge) {
    for (const bool dark : {false, true}) {
        for (const int width : {300, 348}) {
            // Set before the application is built, so its widgets are made under this round's
            // palette.
            QApplication::setPalette(dark ? darkTestPalette() : original);
            app = std::make_unique<CorvaneApplication>(settings,
                                                       CorvaneApplication::Options{.underTestRunner = true});
            MainWindow* window = app->openMainWindow();
            BridgeRuntimeModel& runtime = window->content().runtime();
            // Long names and paths are where a row would push the column wider.
            const std::expected<RemoteProject, RemoteProjectStoreError> project =
                runtime.projectStore().projects().isEmpty()
                    ? runtime.projectStore().addProject(
                          QDir::homePath() + "/a-rather-long-folder-name/with/several/levels/of/nesting",
                          QStringLiteral("A project with a name far longer than the column"))
                    : runtime.projectStore().projects().first();
            ASSERT_TRUE(project.has_value());
            runtime.projectStore().selectProject(project->id, "test");
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
            window->resize(1080, 900);
            // The X server answers a resize later; the splitter sizes below add up to 1080 and
            // hold only once the window has that width.
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1080; }, otherProcessWait))
                << window->width();
            auto* split = window->content().findChild<QSplitter*>("mainSplit");
            split->setSizes({width, 1080 - width});
            BridgeSidebarView& sidebar = window->content().sidebar();
            (void)QTest::qWaitFor([&] { return sidebar.width() == width; }, otherProcessWait);
            // The wait's result is dropped so that a failure here prints the real width. A
            // splitter respects minimum sizes, so a sidebar that cannot shrink to the width stops
            // here.
            ASSERT_EQ(sidebar.width(), width);
            const QString name = QStringLiteral("sidebar-%1-%2.png").arg(width).arg(dark ? "dark" : "light");
            const QImage image = window->grab().toImage();
            ASSERT_TRUE(image.save(QDir::current().filePath(name)));
            const qreal ratio = image.devicePixelRatio();
            QWidget* viewport = sidebar.scrollArea()->viewport();
            const int edge = viewport->width();
            ASSERT_GT(edge, 250) << name.toStdString();

            // No row, tile or panel lies past the visible column.
            QList<QWidget*> parts;
            for (auto* button : sidebar.findChildren<HostingButton*>())
                parts << button;
            for (auto* widget : sidebar.findChildren<QWidget*>())
                if (widget->objectName().startsWith("panel.") || widget->objectName().startsWith("executor."))
                    parts << widget;
            for (QWidget* part : parts) {
                // Hidden parts are left out, but parts merely scrolled out of view still count.
                if (!part->isVisibleTo(&sidebar))
                    continue;
                // This is one past the part's last pixel, so a value equal to the edge still fits.
                // mapTo needs the viewport to be an ancestor of the part.
                const int right = part->mapTo(viewport, QPoint(part->width(), 0)).x();
                EXPECT_LE(right, edge) << name.toStdString() << " " << part->objectName().toStdString();
            }
            // And in the picture: each panel's right border is drawn inside the column, with the window
            // background beyond it.
            for (auto* panel : sidebar.findChildren<QWidget*>()) {
                if (!panel->objectName().startsWith("panel.") || !panel->isVisibleTo(&sidebar))
                    continue;
                const QPoint middle = panel->mapTo(viewport, QPoint(panel->width(), panel->height() / 3));
                // A point scrolled out of the viewport would sample something other than the
                // panel.
                if (middle.y() < 0 || middle.y() >= viewport->height())
                    continue;
                // The card's border lies inside the panel's shadow margin (14 pixels on the right).
                const QPoint border = viewport->mapTo(window, QPoint(middle.x() - 15, middle.y()));
                // For a panel ending at 288 in a viewport 288 wide, the border is sampled at 273,
                // the inside at 267 and the background at 286.
                const QPoint beyond = viewport->mapTo(window, QPoint(edge - 2, middle.y()));
                ASSERT_LT(middle.x() - 15, edge) << name.toStdString();
                // The picture is in device pixels: at a ratio of 2, x 273 is read at 546.
                const QColor borderColour =
                    image.pixelColor(int(border.x() * ratio), int(border.y() * ratio));
                const QColor beyondColour =
                    image.pixelColor(int(beyond.x() * ratio), int(beyond.y() * ratio));
                const QColor insideColour =
                    image.pixelColor(int((border.x() - 6) * ratio), int(border.y() * ratio));
                // A panel 14 pixels too wide has its border at edge - 1, which puts the outer
                // sample inside the card, where both colours match.
                EXPECT_GT(colourDistance(insideColour, beyondColour), 0)
                    << name.toStdString() << " " << panel->objectName().toStdString();
                EXPECT_NE(borderColour, insideColour)
                    << name.toStdString() << " " << panel->objectName().toStdString();
            }
            waitForFirstAnswer(window);
            // Assigning a new application would construct it before destroying the old one; the
            // reset keeps the two from overlapping.
            app.reset();
        }
    }
}

} // namespace
} // namespace corvane::test
