#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Platform/SignalForwarding.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <csignal>
#include <cstdio>

namespace {

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        std::fputs("Corvane needs a display. Without one, run the bridge in this terminal with CorvaneCLI.\n",
                   stderr);
        return 1;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane/app/corvane.svg")));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    corvane::JsonFileSettingsStore settings(corvane::settingsFilePath());
    corvane::CorvaneApplication corvane(settings, {.arguments = QApplication::arguments(),
                                                   .underTestRunner = false,
                                                   .launcherHome = QDir::homePath(),
                                                   .executablePath = QApplication::applicationFilePath()});
    // SIGINT and SIGTERM end the program as Quit does: the windows close and each runtime is torn down
    // in order (its polling lock freed, its agents stopped) rather than cut off inside a handler.
    corvane::forwardSignalsToEventLoop(&app, {SIGINT, SIGTERM}, [&corvane](int) { corvane.quit(); });
    corvane.openMainWindow()->show();
    return app.exec();
}
