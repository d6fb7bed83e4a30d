#include <QApplication>
#include <gmock/gmock.h>

// The test executables of the desktop areas get a widget application: widgets and web views need one.
// Without a display they draw offscreen, which is what CTest asks for anyway.
int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine shares its drawing contexts with the widgets; it must be told before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
