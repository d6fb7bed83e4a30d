/*
 * Drives the real application windows on a display and checks what they draw and where their parts
 * end, by widget geometry and by the pixels of grabbed pictures. A test sets the palette, builds
 * the application from stored settings, opens a window, waits until it is exposed and settled, and
 * only then measures; reading sooner could catch a half-drawn or old-sized window. All tests but
 * the one on the stored inspector run once light and once dark, and drop the application between
 * rounds so that the next one starts from its own palette. The pictures they save go to the
 * current directory.
 */
#include "Conversation/BridgeWebView.h"
#include "Kit/CorvanePanel.h"
#include "Kit/CorvaneTheme.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/AboutWindow.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/InspectorResizeHandle.h"
#include "Shell/MainWindow.h"
#include "Shell/SettingsWindow.h"
#include "Shell/ShellSettings.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"
#include "WindowOnScreenFixture.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QSlider>
#include <QTest>

namespace corvane::test {
namespace {

class ShellOnScreenTestBase : public WindowOnScreenFixture {
protected:
    // Replaces the application held in app and returns its main window, which the tests use only
    // until they reset app. The checks are EXPECT and not ASSERT because a fatal GoogleTest
    // assertion needs a function that returns void, so a failed wait is recorded and the caller
    // still gets the window. Only the width is waited for; the height is requested but not
    // checked.
    MainWindow* shown(int width, int height) {
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        MainWindow* window = app->openMainWindow();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        // The window system may apply a new size later than the call returns, so the width is
        // polled rather than read once.
        window->resize(width, height);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == width; }, otherProcessWait))
            << window->width();
        return window;
    }
};

class ShellOnScreenTest : public ShellOnScreenTestBase {};

TEST_F(ShellOnScreenTest, TheMainWindowInBothPalettesKeepsItsColumnsAndItsBackground) {
    for (const bool dark : {false, true}) {
        // The palette belongs to the whole application object of Qt, so it is set before the
        // window is built. The light round puts back the saved palette, the dark one the test
        // palette.
        QApplication::setPalette(dark ? darkTestPalette() : original);
        MainWindow* window = shown(1080, 600 + 40);
        ContentView& content = window->content();
        // The picture shows the page drawn, with the first answer in it.
        auto* page = content.findChild<BridgeWebView*>();
        ASSERT_TRUE(page);
        EXPECT_TRUE(QTest::qWaitFor([page] { return page->isReady(); }, otherProcessWait));
        waitForFirstAnswer(window);
        ASSERT_TRUE(waitForSteadyLook(window, std::chrono::milliseconds(150)));
        const QImage image = window->grab().toImage();
        const QString name = QStringLiteral("shell-main-window-%1.png").arg(dark ? "dark" : "light");
        ASSERT_TRUE(image.save(QDir::current().filePath(name)));

        // The conversation column's hairline: one pixel column at the detail column's leading edge, at
        // least 300 pixels in, unlike the pixels beside it.
        QWidget* detail = content.findChild<QWidget*>(QStringLiteral("detailColumn"));
        ASSERT_TRUE(detail);
        // Widget positions are in logical units and the picture is in device pixels, so each
        // position is multiplied by this ratio before a pixel is read. At a ratio of 2, an edge at
        // x 300 is read at pixel 600.
        const qreal ratio = image.devicePixelRatio();
        const QPoint edge = detail->mapTo(window, QPoint(0, detail->height() / 2));
        EXPECT_GE(edge.x(), 300) << name.toStdString();
        const QColor line = image.pixelColor(int(edge.x() * ratio), int(edge.y() * ratio));
        // Four units to the right of the edge, so within the detail column. If the hairline were
        // missing, both samples would show the same surface and the comparison would fail.
        const QColor inside = image.pixelColor(int((edge.x() + 4) * ratio), int(edge.y() * ratio));
        EXPECT_NE(line, inside) << name.toStdString();
        // Nothing is cut: the detail column reaches the window's right edge.
        EXPECT_EQ(detail->mapTo(window, QPoint(detail->width(), 0)).x(), window->width());

        // Behind the sidebar lies the window gradient of this appearance.
        QWidget* sidebar = content.findChild<QWidget*>(QStringLiteral("sidebarColumn"));
        ASSERT_TRUE(sidebar);
        // A point 8 units in from the sidebar's lower left corner.
        const QPoint ground = sidebar->mapTo(window, QPoint(8, sidebar->height() - 8));
        const QColor behind = image.pixelColor(int(ground.x() * ratio), int(ground.y() * ratio));
        const QColor top = CorvaneTheme::color(CorvaneTheme::Colour::backgroundTop, dark);
        const QColor bottom = CorvaneTheme::color(CorvaneTheme::Colour::backgroundBottom, dark);
        // A gradient pixel may have any mix of the two end colours, so each channel is held to the
        // range between them, widened by 12 on both sides. With a top red of 30 and a bottom red
        // of 50, values from 18 to 62 pass. The smaller and larger ends are taken per channel
        // because either colour may have the higher value.
        for (const auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
            const int low = std::min((top.*channel)(), (bottom.*channel)()) - 12;
            const int high = std::max((top.*channel)(), (bottom.*channel)()) + 12;
            EXPECT_GE((behind.*channel)(), low) << name.toStdString() << " " << behind.name().toStdString();
            EXPECT_LE((behind.*channel)(), high) << name.toStdString() << " " << behind.name().toStdString();
        }
        waitForFirstAnswer(window);
        app.reset();
    }
}

TEST_F(ShellOnScreenTest, AStoredInspectorWidensTheWindowAroundItsCentre) {
    (void)ShellSettings::inspectorVisible.write(settings, true);
    // The application is built here and not through shown(), which resizes to a given width and
    // waits for exactly that one, while this window must end up wider than the 1080 it is given.
    // The stored flag is written first, so it is already there when the window opens.
    app =
        std::make_unique<CorvaneApplication>(settings, CorvaneApplication::Options{.underTestRunner = true});
    MainWindow* window = app->openMainWindow();
    window->setGeometry(200, 100, 1080, 640);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
    const int visibleWidth = window->screen()->availableGeometry().width();
    // The widened window needs 1160 units of free screen width. On a narrower screen the test
    // stops here with a clear cause, before the wait for that width.
    ASSERT_GE(visibleWidth, 1160);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == 1160; }, otherProcessWait))
        << window->width();
    // The 80 extra units must be shared by both sides: from x 200 and width 1080 the window goes
    // to x 160 and width 1160, and the centre stays at 739 in both cases.
    EXPECT_EQ(window->geometry().center().x(), QRect(200, 100, 1080, 640).center().x());
    EXPECT_TRUE(window->content().inspectorVisible());
    const QImage image = window->grab().toImage();
    ASSERT_TRUE(image.save(QDir::current().filePath(QStringLiteral("shell-main-window-inspector.png"))));
    waitForFirstAnswer(window);
}

// While the inspector's edge is dragged to widen it, the preview line stands over the conversation page,
// where the pane's new edge will be: the screen shows the accent there from top to bottom.
TEST_F(ShellOnScreenTest, TheResizePreviewLineShowsOverTheConversationPage) {
    (void)ShellSettings::inspectorVisible.write(settings, true);
    (void)ShellSettings::inspectorWidth.write(settings, 340);
    // The stored width is written once, before the loop, so the dark round starts from whatever
    // width the light round's drag left. The checks read the line's place from the preview widget
    // and do not count on 340.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        MainWindow* window = shown(1280, 720);
        ContentView& content = window->content();
        auto* page = content.findChild<BridgeWebView*>();
        ASSERT_TRUE(page);
        ASSERT_TRUE(QTest::qWaitFor([page] { return page->isReady(); }, otherProcessWait));
        waitForFirstAnswer(window);
        ASSERT_TRUE(waitForLaidOut(window));
        auto* handle = content.findChild<InspectorResizeHandle*>();
        ASSERT_TRUE(handle);
        const QPoint start(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // The move is built by hand so that it carries a held left button: the button field is
        // empty because no button changed, while the buttons field says which one is down. The
        // local and global positions are made from the same point. The target lies far outside the
        // narrow handle, but sendEvent delivers to the handle directly, as a mouse grab would.
        QMouseEvent move(QEvent::MouseMove, QPointF(start.x() - 150, start.y()),
                         handle->mapToGlobal(QPointF(start.x() - 150, start.y())), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QWidget* preview = content.findChild<QWidget*>(QStringLiteral("inspectorResizePreview"));
        ASSERT_TRUE(preview && preview->isVisible());
        ASSERT_TRUE(waitForLaidOut(preview));

        // Both rectangles are in global coordinates, since they are compared with each other and
        // the line is then looked up in a picture of the screen.
        const QRect line(preview->mapToGlobal(QPoint(0, 0)), preview->size());
        const QRect overPage(page->mapToGlobal(QPoint(0, 0)), page->size());
        ASSERT_TRUE(overPage.contains(line.center())) << "the line lies over the page";
        // The screen's picture once the line has reached it (the page's own window is drawn apart from
        // the line's), then held still.
        const QColor accent = CorvaneTheme::color(CorvaneTheme::Colour::accent, dark);
        // Filled by both waits below and read by the row check after them, so it holds the last
        // picture taken. The first wait's result is dropped on purpose: if the accent never
        // arrives, the row check reports where it is missing.
        QImage screen;
        (void)QTest::qWaitFor(
            [&] {
                screen = window->screen()->grabWindow(0).toImage();
                return colourDistance(screen.pixelColor(line.left(), line.center().y()), accent) <= 24;
            },
            otherProcessWait);
        holdStill(
            [&] {
                screen = window->screen()->grabWindow(0).toImage();
                return screen;
            },
            std::chrono::milliseconds(150), otherProcessWait);
        screen.save(QStringLiteral("shell-resize-preview-%1.png").arg(dark ? "dark" : "light"));
        int accented = 0, rows = 0;
        // Samples a row every 20 units and leaves out about 10 at each end. A line from y 100 with
        // a height of 600 has its bottom at 699, so the rows run from 110 to 670, 29 in all.
        for (int y = line.top() + 10; y < line.bottom() - 10; y += 20, ++rows) {
            const QColor under = screen.pixelColor(line.left(), y);
            // Read only for the failure message, to show what lies next to a row that lacks the
            // accent.
            const QColor beside = screen.pixelColor(line.left() - 6, y);
            if (colourDistance(under, accent) <= 24)
                ++accented;
            else
                ADD_FAILURE() << "at y " << y << ": " << under.name().toStdString() << " beside "
                              << beside.name().toStdString();
        }
        EXPECT_EQ(accented, rows) << (dark ? "dark" : "light");
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(start.x() - 150, start.y()));
        EXPECT_FALSE(preview->isVisible());
        waitForFirstAnswer(window);
        app.reset();
    }
}

// The inspector widened by its edge, as a user drags it, then the window made as small as it goes and
// back: at every width the pane and all it draws outside its scrolled lists end at the window's edge.
TEST_F(ShellOnScreenTest, AWidenedInspectorGivesWayAtTheWindowsLeastWidth) {
    (void)ShellSettings::inspectorVisible.write(settings, true);
    // The width is stored again in each round because the drag below overwrites it; without that,
    // the dark round would start from 476 and end beyond it.
    for (const bool dark : {false, true}) {
        (void)ShellSettings::inspectorWidth.write(settings, 340);
        QApplication::setPalette(dark ? darkTestPalette() : original);
        MainWindow* window = shown(1440, 900);
        ContentView& content = window->content();
        waitForFirstAnswer(window);
        auto* handle = content.findChild<InspectorResizeHandle*>();
        ASSERT_TRUE(handle && handle->isVisible());
        const QPoint start(handle->width() / 2, handle->height() / 2);
        // Moving left widens the pane, as it sits at the window's right edge: 340 plus 136 gives
        // the 476 expected in the settings after the release.
        const QPoint end(start.x() - 136, start.y());
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(QPointF(end)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
        ASSERT_DOUBLE_EQ(ShellSettings::inspectorWidth.read(settings), 476);
        auto* pane = content.findChild<QWidget*>(QStringLiteral("inspectorView"));
        ASSERT_TRUE(pane);

        // A width of 1 asks for less than the window allows, so it stops at its own minimum. The
        // widths after it grow again, which shows the pane both squeezed and given room.
        for (const int width : {1, 1160, 1280, 1440}) {
            window->resize(width, 1);
            // The least width is not known in advance, so the first wait takes anything under
            // 1160; the other rounds wait for the exact width.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return width == 1 ? window->width() < 1160 : window->width() == width; },
                otherProcessWait));
            ASSERT_TRUE(waitForLaidOut(window));
            // Built from the width the window really has, so a failure in the first round names
            // the least width and not 1.
            const std::string at = (dark ? "dark at " : "light at ") + std::to_string(window->width());
            if (width == 1) {
                window->grab().save(
                    QStringLiteral("shell-inspector-least-width-%1.png").arg(dark ? "dark" : "light"));
                EXPECT_LE(window->width(), MainWindow::minimumContentWidth) << at;
            }
            EXPECT_EQ(pane->mapTo(window, QPoint(pane->width(), 0)).x(), window->width()) << at;
            for (QWidget* part : pane->findChildren<QWidget*>()) {
                if (!part->isVisibleTo(window))
                    continue;
                bool scrolled = false;
                // Looks for a scroll area among the ancestors between the part and the pane. The
                // search starts at the parent, so a scroll area itself is still checked, while its
                // contents are skipped because they may rightly be wider than what shows.
                for (QWidget* up = part->parentWidget(); up && up != pane; up = up->parentWidget())
                    scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(up) != nullptr;
                if (scrolled)
                    continue;
                const int right = part->mapTo(window, QPoint(part->width(), 0)).x();
                EXPECT_LE(right, window->width()) << at << ": " << part->metaObject()->className() << " "
                                                  << part->objectName().toStdString();
            }
        }
        // With room again, the pane is as wide as it was made.
        EXPECT_EQ(content.findChild<QWidget*>(QStringLiteral("inspectorColumn"))->width(), 476);
        app.reset();
    }
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// Shares the base's members but not shown(), since the About and settings windows are opened here
// without a main window.
class UpdateWindowsOnScreenTest : public ShellOnScreenTestBase {};

// About and settings at their smallest, in both palettes: the PNGs stay in the build folder, and no field
// of the settings window reaches past the panel that holds it.
TEST_F(UpdateWindowsOnScreenTest, AboutAndSettingsAtTheirMinimumSizesKeepEveryFieldInItsPanel) {
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        const QString palette = dark ? QStringLiteral("dark") : QStringLiteral("light");

        app->showAbout();
        QWidget* about = app->aboutWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about, otherProcessWait));
        ASSERT_TRUE(waitForLaidOut(about));
        about->resize(about->minimumSize());
        // Waits for both width and height, so the picture and the label check below are taken at
        // the smallest size.
        ASSERT_TRUE(QTest::qWaitFor([&] { return about->size() == about->minimumSize(); }, otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(about));
        ASSERT_TRUE(
            about->grab().save(QDir::current().filePath(QStringLiteral("shell-about-%1.png").arg(palette))));
        // Hidden labels are passed over. A visible one must end at or before the window's right
        // edge, or its text could be cut off there.
        for (QLabel* label : about->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                EXPECT_LE(label->mapTo(about, QPoint(label->width(), 0)).x(), about->width())
                    << label->text().toStdString();
            }
        }

        app->showSettings();
        QWidget* window = app->settingsWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        window->resize(SettingsWindow::minimumWidth, SettingsWindow::minimumHeight);
        // The display takes the new size in its own time.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return window->size() == QSize(SettingsWindow::minimumWidth, SettingsWindow::minimumHeight);
            },
            otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(window));
        ASSERT_TRUE(window->grab().save(
            QDir::current().filePath(QStringLiteral("shell-settings-%1.png").arg(palette))));
        // The whole column, scrolled or not: every control lies inside its panel.
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // Picks the four kinds of input by type, subclasses included, so a line edit that sits
            // inside an editable combo box is checked too.
            if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control) &&
                !qobject_cast<QSlider*>(control) && !qobject_cast<QCheckBox*>(control))
                continue;
            // Climbs to the nearest enclosing panel. If there is none the climb ends at null and
            // the assertion fails, so an input placed outside a panel is an error in itself.
            QWidget* panel = control->parentWidget();
            while (panel && !qobject_cast<CorvanePanel*>(panel))
                panel = panel->parentWidget();
            ASSERT_TRUE(panel) << control->objectName().toStdString();
            // Measured in the panel's own coordinates, so the scroll position makes no difference.
            // In a panel 320 wide, a control at x 20 may be at most 300 wide; at 301 its last
            // column falls outside.
            const QRect inPanel(control->mapTo(panel, QPoint(0, 0)), control->size());
            EXPECT_TRUE(panel->rect().contains(inPanel))
                << control->objectName().toStdString() << " " << palette.toStdString();
        }
        app.reset();
    }
}

} // namespace
} // namespace corvane::test
