#include "Platform/InMemorySettingsStore.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/CorvaneTheme.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"
#include "Support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QTest>

namespace corvane::test {
namespace {

// The window as drawn by a real X server (Xvfb, see the CMake list); offscreen these skip.
class ShellOnScreenTest : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as ShellOnScreen)";
        original = QApplication::palette();
    }
    void TearDown() override {
        app.reset();
        QApplication::setPalette(original);
    }

    static QPalette darkPalette() {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
        palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
        palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x32));
        palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        return palette;
    }

    MainWindow* shown(int width, int height) {
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        MainWindow* window = app->openMainWindow();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(width, height);
        QTest::qWait(200);
        return window;
    }

    QPalette original;
    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
};

TEST_F(ShellOnScreenTest, TheMainWindowInBothPalettesKeepsItsColumnsAndItsBackground) {
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : original);
        MainWindow* window = shown(1080, 600 + 40);
        ContentView& content = window->content();
        const QImage image = window->grab().toImage();
        const QString name = QStringLiteral("shell-main-window-%1.png").arg(dark ? "dark" : "light");
        ASSERT_TRUE(image.save(QDir::current().filePath(name)));

        // The conversation column's hairline: one pixel column at the detail column's leading edge, at
        // least 300 pixels in, unlike the pixels beside it.
        QWidget* detail = content.findChild<QWidget*>(QStringLiteral("detailColumn"));
        ASSERT_TRUE(detail);
        const qreal ratio = image.devicePixelRatio();
        const QPoint edge = detail->mapTo(window, QPoint(0, detail->height() / 2));
        EXPECT_GE(edge.x(), 300) << name.toStdString();
        const QColor line = image.pixelColor(int(edge.x() * ratio), int(edge.y() * ratio));
        const QColor inside = image.pixelColor(int((edge.x() + 4) * ratio), int(edge.y() * ratio));
        EXPECT_NE(line, inside) << name.toStdString();
        // Nothing is cut: the detail column reaches the window's right edge.
        EXPECT_EQ(detail->mapTo(window, QPoint(detail->width(), 0)).x(), window->width());

        // Behind the sidebar lies the window gradient of this appearance.
        QWidget* sidebar = content.findChild<QWidget*>(QStringLiteral("sidebarColumn"));
        ASSERT_TRUE(sidebar);
        const QPoint ground = sidebar->mapTo(window, QPoint(8, sidebar->height() - 8));
        const QColor behind = image.pixelColor(int(ground.x() * ratio), int(ground.y() * ratio));
        const QColor top = CorvaneTheme::color(CorvaneTheme::Colour::backgroundTop, dark);
        const QColor bottom = CorvaneTheme::color(CorvaneTheme::Colour::backgroundBottom, dark);
        for (const auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
            const int low = std::min((top.*channel)(), (bottom.*channel)()) - 12;
            const int high = std::max((top.*channel)(), (bottom.*channel)()) + 12;
            EXPECT_GE((behind.*channel)(), low) << name.toStdString() << " " << behind.name().toStdString();
            EXPECT_LE((behind.*channel)(), high) << name.toStdString() << " " << behind.name().toStdString();
        }
        app.reset();
    }
}

TEST_F(ShellOnScreenTest, AStoredInspectorWidensTheWindowAroundItsCentre) {
    (void)ShellSettings::inspectorVisible.write(settings, true);
    app =
        std::make_unique<CorvaneApplication>(settings, CorvaneApplication::Options{.underTestRunner = true});
    MainWindow* window = app->openMainWindow();
    window->setGeometry(200, 100, 1080, 640);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const int visibleWidth = window->screen()->availableGeometry().width();
    ASSERT_GE(visibleWidth, 1160);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == 1160; }, 3000)) << window->width();
    EXPECT_EQ(window->geometry().center().x(), QRect(200, 100, 1080, 640).center().x());
    EXPECT_TRUE(window->content().inspectorVisible());
    const QImage image = window->grab().toImage();
    ASSERT_TRUE(image.save(QDir::current().filePath(QStringLiteral("shell-main-window-inspector.png"))));
}

} // namespace
} // namespace corvane::test
