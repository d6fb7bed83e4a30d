#include "Support/Main/LeftWork.h"
#include "Support/Main/OwnTemporaryFolder.h"
#include "Support/Main/TestDeadline.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <unistd.h>

// The test executables of the desktop areas get a widget application: widgets and web views need one.
// Without a display they draw offscreen, which is what CTest asks for anyway.
int main(int argc, char** argv) {
    const corvane::test::OwnTemporaryFolder temporary(argc > 0 ? argv[0] : nullptr);
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new corvane::test::TestDeadline);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Web views: the engine's sandbox refuses to start as root (as CI runs), and there is no GPU. Set here
    // rather than in CTest's environment, where a list of variables does not survive test discovery.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The web engine shares its drawing contexts with the widgets; it must be told before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt keeps its shader cache where the first test's cache folder was, and writes there after that test
    // removed it: tests build their shaders afresh instead.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
        corvane::test::settleLeftWork();
    }
    return temporary.statusAfter(status);
}
