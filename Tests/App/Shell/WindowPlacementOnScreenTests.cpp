// Where the real program's windows open under a real window manager: the frames, title bars included,
// that openbox puts around them on the test's X server.
#include "Platform/JsonFileSettingsStore.h"
#include "Shell/ShellSettings.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Support/WindowManagerOnDisplay.h"
#include "Support/XInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace corvane::test {
namespace {

class WindowPlacementOnScreenTest : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as ShellOnScreen)";
        if (WindowManagerOnDisplay::program().isEmpty())
            GTEST_SKIP() << "no window manager: openbox was not found when the build was configured";
        ASSERT_TRUE(x.isReady()) << "no X display";
        env.setVariable("QT_QPA_PLATFORM", "xcb");
        env.setVariable("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.setVariable("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }

    // The window manager, with `reserved` kept out of the screen's available area.
    void startWindowManager(const QMargins& reserved = {}) {
        std::string reason;
        ASSERT_TRUE(windowManager.start(x, reason, reserved)) << reason;
    }

    // The program with the inspector shown, as remembered: its window widens as it opens.
    void startProgram(QProcess& program) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
        {
            JsonFileSettingsStore settings(env.settingsFile());
            ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
        }
        program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program.setStandardInputFile(QProcess::nullDevice());
        program.start(builtProgramPath(QStringLiteral("Corvane")), {});
        ASSERT_TRUE(program.waitForStarted(otherProcessWait));
    }

    // Ctrl+N in one of the program's windows until there are `count`; their frames.
    QList<QRect> openWindows(QProcess& program, qsizetype count) {
        QList<QRect> frames;
        for (qsizetype shown = 1; shown <= count; ++shown) {
            if (shown > 1)
                x.pressKeys({XInput::controlKey, 0x6e /* n */}, x.findWindow("Corvane"));
            frames = framesOnceThereAre(shown);
            EXPECT_EQ(frames.size(), shown) << program.readAllStandardError().toStdString();
            if (frames.size() != shown)
                return {};
        }
        return frames;
    }

    void quit(QProcess& program) {
        x.pressControlQ(x.findWindow("Corvane"));
        ASSERT_TRUE(program.waitForFinished(3 * otherProcessWait));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }

    // The frames of the program's main windows, once there are `count` of them, framed by the window
    // manager and standing still for half a second; none when they did not come.
    QList<QRect> framesOnceThereAre(qsizetype count) {
        QList<QRect> frames, before;
        QElapsedTimer still;
        still.start();
        const bool settled = QTest::qWaitFor(
            [&] {
                const QList<unsigned long> windows = x.windowsNamed("Corvane");
                before = std::exchange(frames, {});
                for (const unsigned long window : windows)
                    if (const auto frame = x.frameOf(window))
                        frames.append(*frame);
                // The server lists them as they are stacked, which a new window changes.
                std::sort(frames.begin(), frames.end(), [](const QRect& a, const QRect& b) {
                    return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
                });
                if (frames != before)
                    still.restart();
                return frames.size() == count && still.elapsed() >= 500;
            },
            60'000);
        return settled ? frames : QList<QRect>();
    }

    XInput x;
    WindowManagerOnDisplay windowManager;
};

// With the inspector remembered the window widens as it opens: the window manager still places it, with
// its title bar on the screen, and each new window (Ctrl+N) opens somewhere else than the ones before.
TEST_F(WindowPlacementOnScreenTest, EachWindowOpensWhereTheWindowManagerPutsItWithItsTitleBarOnTheScreen) {
    startWindowManager();
    QProcess program;
    startProgram(program);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QList<QRect> frames = openWindows(program, 3);
    ASSERT_EQ(frames.size(), 3);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QRect& frame = frames[i];
        // The title bar, the frame's top, lies on the screen, and so does the frame's left edge.
        EXPECT_GE(frame.top(), area.top()) << "window " << i << ": " << described(frame);
        EXPECT_GE(frame.left(), area.left()) << "window " << i << ": " << described(frame);
        // Widened for the inspector, and no wider than the screen.
        EXPECT_GE(frame.width(), 1160) << "window " << i << ": " << described(frame);
        EXPECT_LE(frame.right(), area.right()) << "window " << i << ": " << described(frame);
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_TRUE(frame.topLeft() != frames[j].topLeft())
                << "windows " << j << " and " << i << " both at " << described(frame);
    }
    quit(program);
}

// On a screen whose available area (1024 x 600 below a 40-pixel panel, or 800 x 600) is smaller than the
// window's least size, the window yields to it: every window, frame and title bar included, its inspector
// too, lies whole inside the area, and each new one steps down from the one it was opened in, its title
// showing below the one before. Each area is an entry of its own.
class SmallScreenPlacementOnScreenTest : public WindowPlacementOnScreenTest,
                                         public testing::WithParamInterface<QRect> {};

TEST_P(SmallScreenPlacementOnScreenTest, OnAScreenSmallerThanTheWindowEveryWindowFitsAndNewOnesStepDown) {
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    const QRect area = GetParam();
    startWindowManager(QMargins(area.left(), area.top(), display.width() - area.right() - 1,
                                display.height() - area.bottom() - 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry() == area; },
                                otherProcessWait))
        << described(QGuiApplication::primaryScreen()->availableGeometry());
    QProcess program;
    startProgram(program);
    const QList<QRect> first = openWindows(program, 1);
    ASSERT_EQ(first.size(), 1);
    // The first window as the screen shows it, kept in the build folder to look at: once the program has
    // drawn its content (a busy machine frames the window well before that), or as it is by then.
    const auto shot = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                            area.height());
    };
    (void)QTest::qWaitFor(
        [&] { return shot().toImage().pixelColor(area.width() / 2, area.height() / 2) != Qt::black; },
        otherProcessWait);
    EXPECT_TRUE(shot().save(QDir::current().filePath(
        QStringLiteral("small-screen-%1x%2.png").arg(area.width()).arg(area.height()))));
    const QList<QRect> frames = openWindows(program, 3);
    ASSERT_EQ(frames.size(), 3);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(area.contains(frames[i])) << "window " << i << ": " << described(frames[i]);
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_GT(std::abs(frames[i].top() - frames[j].top()), 10)
                << "windows " << j << " and " << i << ": " << described(frames[j]) << " and "
                << described(frames[i]);
    }
    quit(program);
}

INSTANTIATE_TEST_SUITE_P(Areas, SmallScreenPlacementOnScreenTest,
                         testing::Values(QRect(0, 40, 1024, 600), QRect(0, 0, 800, 600)),
                         [](const testing::TestParamInfo<QRect>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

} // namespace
} // namespace corvane::test
