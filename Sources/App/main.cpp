#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Platform/SignalForwarding.h"
#include "Process/ChildLifeline.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Update/InstallJournal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLoggingCategory>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QtMessageHandler qtMessageHandler = nullptr;

// What Qt and its web engine print at every start is for whoever debugs the program, not for its user: the
// web engine's graphics set-up ("qt.webenginecontext: ..."), and, where no login session made a runtime
// folder, Qt's word that it made one of its own. Logging rules the user sets (QT_LOGGING_RULES,
// QT_LOGGING_CONF) bring back Qt's own output unchanged.
void quietStartupDetails() {
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES") || !qEnvironmentVariableIsEmpty("QT_LOGGING_CONF"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    qtMessageHandler =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
                qtMessageHandler(type, context, message);
        });
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit fails the write with its error, as a full disk does (the atomic file and the
    // memory database clean up, the window says why), instead of ending the program half-way through.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!hasDisplay()) {
        std::fputs("Corvane needs a display. Without one, run the bridge in this terminal with CorvaneCLI.\n",
                   stderr);
        return 1;
    }
    // An update whose installer was cut short (killed, power lost) is finished or undone before anything
    // else runs. When that changed the installed files, this process may be the other build: it starts
    // again from what is installed now. The path is read first, while it still names this program.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!self.isEmpty() && corvane::recoverInterruptedUpdateAtStart(self).changedInstalledFiles())
        ::execv(QFile::encodeName(self).constData(), argv);
    quietStartupDetails();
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
    // SIGINT, SIGTERM and SIGHUP end the program from its event loop: each runtime is torn down in order
    // (its polling lock freed, its agents stopped) rather than cut off inside a handler, and nothing waits
    // for an answer nobody will give.
    corvane::forwardSignalsToEventLoop(&app, {SIGINT, SIGTERM, SIGHUP},
                                       [&corvane](int) { corvane.terminate(); });
    corvane.openMainWindow()->show();
    const int status = app.exec();
    // Whatever child a teardown only asked to stop (its kill was left to an event loop that no longer
    // runs) is stopped here, before the program is gone.
    corvane::stopEnrolledChildProcessGroups();
    return status;
}
