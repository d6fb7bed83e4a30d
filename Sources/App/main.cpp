#include "PageEngineStart.h"
#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Platform/SignalForwarding.h"
#include "Process/ChildLifeline.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Update/InstallJournal.h"

#include <QApplication>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// What the program finds of the display it is to open its windows on.
enum class DisplayState { none, unreachable, usable };

// Qt aborts the program when the display it is told to use does not answer (a DISPLAY naming a server that
// is gone, or one that refuses this user) and when the server has no screen of the number the DISPLAY
// names: the X display is opened once here first, as Qt would open it, and its screen looked for.
// A platform the user names other than X's, or a Wayland display, is left to Qt.
DisplayState findDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool usesX =
        platform.isEmpty() ? qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : platform.startsWith("xcb");
    if (!usesX)
        return DisplayState::usable;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return DisplayState::none;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool reached = xcb_connection_has_error(connection) == 0 && screen >= 0 &&
                         screen < xcb_setup_roots_length(xcb_get_setup(connection));
    xcb_disconnect(connection);
    return reached ? DisplayState::usable : DisplayState::unreachable;
}

// Whether the X display named answers but refuses this user (a session of another user's, say): libxcb
// then writes the server's reason ("Authorization required, ...") to standard error, as it does on no other
// failure to connect. The reason was shown once already; this second try keeps it to itself.
bool displayRefusesThisUser() {
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool refused = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    ::dup2(saved, STDERR_FILENO); // the pipe's last writer goes: the read below ends
    ::close(saved);
    char first = 0;
    const bool told = ::read(ends[0], &first, 1) == 1;
    ::close(ends[0]);
    return refused && told;
}

// `text` as a shell reads it back whole: as it is when it holds nothing the shell would take apart,
// otherwise between single quotes.
QString shellWord(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The command that runs the bridge in this terminal instead: the command-line program beside this one, by
// its name where the search path finds that copy (an installed one), else by its path, relative to the
// working folder when it lies inside it (build/bin/CorvaneCLI, run from the repository).
QString terminalFrontCommand() {
    const QString name = QStringLiteral("CorvaneCLI");
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QFileInfo beside(QFileInfo(self).absoluteDir().filePath(name));
    if (self.isEmpty() || !beside.isExecutable())
        return name;
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == beside.canonicalFilePath())
        return name;
    const QString relative = QDir::current().relativeFilePath(beside.absoluteFilePath());
    if (relative.startsWith(QLatin1String("../")))
        return beside.absoluteFilePath();
    return relative.contains(QLatin1Char('/')) ? relative : QStringLiteral("./") + relative;
}

// The web engine's log, which it writes straight to standard error past Qt's logging, keeps to fatal
// errors unless the user asked the engine for a log of their own.
void quietPageEngineLog() {
    constexpr char variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    QByteArray flags = qgetenv(variable);
    // The engine splits the variable at spaces, and takes a switch with one dash or two.
    for (const QByteArray& flag : flags.split(' ')) {
        QByteArray name = flag.left(flag.indexOf('='));
        while (name.startsWith('-'))
            name.remove(0, 1);
        if (name == "log-level" || name == "enable-logging")
            return;
    }
    flags.append(flags.isEmpty() ? "--log-level=3" : " --log-level=3");
    qputenv(variable, flags);
}

QtMessageHandler qtMessageHandler = nullptr;

// The terminal that started the program shows its warnings and failures, nothing more. The rest is for
// whoever debugs it: its own information lines (each message the bridge passes, an inspector's outdated
// refresh), the web engine's log (its graphics set-up, a failed try at a graphics context) and, where no
// login session made a runtime folder, Qt's word that it made one of its own. Logging rules the user sets
// (QT_LOGGING_RULES, QT_LOGGING_CONF) bring back all of it as Qt and the engine print it; the engine's own
// log level brings back its log alone.
void quietStartupDetails() {
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES") || !qEnvironmentVariableIsEmpty("QT_LOGGING_CONF"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    quietPageEngineLog();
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
    if (const DisplayState display = findDisplay(); display != DisplayState::usable) {
        const QByteArray command = QFile::encodeName(shellWord(terminalFrontCommand()));
        // The display is named as the environment gives it, so the user sees which one was tried.
        if (display == DisplayState::unreachable && displayRefusesThisUser()) {
            std::fprintf(
                stderr,
                "Corvane cannot open the display %s: the display refused this user. Let this user in "
                "with the README's xhost step, or run the bridge in this terminal with %s.\n",
                qgetenv("DISPLAY").constData(), command.constData());
            return 1;
        }
        const QByteArray reason = display == DisplayState::none
                                      ? QByteArray("Corvane needs a display.")
                                      : "Corvane cannot open the display " + qgetenv("DISPLAY") + ".";
        std::fprintf(stderr, "%s Without one, run the bridge in this terminal with %s.\n", reason.constData(),
                     command.constData());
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
    if (corvane::refusedBeforeTheEngineStarts())
        return 1;

    corvane::JsonFileSettingsStore settings(corvane::settingsFilePath());
    int status = 0;
    {
        corvane::CorvaneApplication corvane(settings,
                                            {.arguments = QApplication::arguments(),
                                             .underTestRunner = false,
                                             .launcherHome = QDir::homePath(),
                                             .executablePath = QApplication::applicationFilePath()});
        // SIGINT, SIGTERM and SIGHUP end the program from its event loop: each runtime is torn down in
        // order (its polling lock freed, its agents stopped) rather than cut off inside a handler, and
        // nothing waits for an answer nobody will give.
        corvane::forwardSignalsToEventLoop(&app, {SIGINT, SIGTERM, SIGHUP},
                                           [application = QPointer(&corvane)](int) {
                                               if (application)
                                                   application->terminate();
                                           });
        corvane::guardPageEngineStart();
        corvane.openMainWindow()->show();
        corvane::pageEngineStarted();
        status = app.exec();
        // The application goes here: its windows, and the wait for the git steps they left in flight.
    }
    // Whatever child is left (one a teardown only asked to stop, its kill left to an event loop that no
    // longer runs; a git the windows started) is stopped here, before the program is gone.
    corvane::stopEnrolledChildProcessGroups();
    return status;
}
