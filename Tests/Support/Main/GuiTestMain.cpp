#include "Support/Main/LeftWork.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <unistd.h>

// The test executables of the desktop areas get a widget application: widgets and web views need one.
// Without a display they draw offscreen, which is what CTest asks for anyway.
int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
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
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    corvane::test::settleLeftWork();
    return status;
}
