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
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace corvane::test {
namespace {

std::string described(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " +
           std::to_string(rect.x()) + "," + std::to_string(rect.y());
}

class WindowPlacementOnScreenTest : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as ShellOnScreen)";
        if (WindowManagerOnDisplay::program().isEmpty())
            GTEST_SKIP() << "no window manager: openbox was not found when the build was configured";
        ASSERT_TRUE(x.isReady()) << "no X display";
        std::string reason;
        ASSERT_TRUE(windowManager.start(x, reason)) << reason;
        env.setVariable("QT_QPA_PLATFORM", "xcb");
        env.setVariable("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.setVariable("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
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
// its title bar on the screen, and places each new window (Ctrl+N) somewhere else than the ones before.
TEST_F(WindowPlacementOnScreenTest, EachWindowOpensWhereTheWindowManagerPutsItWithItsTitleBarOnTheScreen) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
    {
        JsonFileSettingsStore settings(env.settingsFile());
        ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
    }
    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(builtProgramPath(QStringLiteral("Corvane")), {});
    ASSERT_TRUE(program.waitForStarted(otherProcessWait));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QList<QRect> frames;
    for (qsizetype count = 1; count <= 3; ++count) {
        if (count > 1) {
            // Ctrl+N in one of the program's windows.
            x.pressKeys({XInput::controlKey, 0x6e /* n */}, x.findWindow("Corvane"));
        }
        frames = framesOnceThereAre(count);
        ASSERT_EQ(frames.size(), count) << program.readAllStandardError().toStdString();
    }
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

    x.pressControlQ(x.findWindow("Corvane"));
    ASSERT_TRUE(program.waitForFinished(3 * otherProcessWait));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

} // namespace
} // namespace corvane::test
