#include "Shell/CorvaneApplication.h"

#include "Kit/PlainToolTipDescriptions.h"
#include "Kit/ReadableFields.h"
#include "Projects/CLIShim.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/AboutWindow.h"
#include "Shell/ContentView.h"
#include "Shell/MainWindow.h"
#include "Shell/QuitKey.h"
#include "Shell/QuitQuestions.h"
#include "Shell/SettingsWindow.h"
#include "Shell/StepsInFlightWait.h"
#include "Shell/UpdatePrompts.h"
#include "Shell/ViewScaleCommand.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace corvane {

Q_LOGGING_CATEGORY(lcApp, "app")

CorvaneApplication::CorvaneApplication(SettingsStore& settings, Options options, QObject* parent)
    : QObject(parent), m_settings(settings), m_options(std::move(options)),
      m_readableFields(std::make_unique<ReadableFields>()),
      m_plainToolTipDescriptions(std::make_unique<PlainToolTipDescriptions>()),
      m_viewScaleCommands(std::make_unique<ViewScaleCommands>(settings)),
      m_quitQuestions(std::make_unique<QuitQuestions>()) {
    CorvaneUpdateController::Options update = m_options.update.value_or(CorvaneUpdateController::Options{});
    // Under a test runner nothing reaches the real update server unless a test names its own.
    if (m_options.underTestRunner && !m_options.update)
        update.manifestURL = QUrl();
    // The installer ends the program: what a Quit would lose is asked about first, as a Quit asks.
    if (!update.mayEnd)
        update.mayEnd = [this] { return m_quitting || m_quitQuestions->mayClose(mainWindows()); };
    if (!update.terminate)
        update.terminate = [this] { terminate(); };
    m_updater = std::make_unique<CorvaneUpdateController>(std::move(update));
    m_quitKey = std::make_unique<QuitKey>([this] { quit(); });
    installLauncher();
}

CorvaneApplication::~CorvaneApplication() {
    // Windows go first: each takes its runtime (and the runtime's agents) with it.
    for (const QPointer<MainWindow>& window : std::as_const(m_windows))
        delete window.data();
    delete m_about.data();
    delete m_settingsWindow.data();
    // A git step that they started and that quitting would leave half done goes on without them; the
    // end waits for it, and then stops whatever git is left.
    waitForStepsInFlight();
}

void CorvaneApplication::installLauncher() {
    if (!m_options.launcherHome)
        return;
    // The window says nothing of a launcher it could not install: agents fall back to the program's own
    // path. The log keeps the reason.
    if (auto installed = installCLIShim(*m_options.launcherHome, m_options.executablePath); !installed)
        qCWarning(lcApp).noquote() << "The command-line launcher could not be installed:"
                                   << installed.error();
}

MainWindow* CorvaneApplication::openMainWindow() {
    auto* content = new ContentView(m_settings, {.arguments = m_options.arguments,
                                                 .underTestRunner = m_options.underTestRunner,
                                                 .updater = m_updater.get()});
    MainWindow::AppCommands commands{
        .showAbout = [this] { showAbout(); },
        .showSettings = [this] { showSettings(); },
        .newWindow = [this](const MainWindow& from) { openNewWindow(from); },
        .quit = [this] { quit(); },
        .postViewScaleCommand = [this](const QString& command) { m_viewScaleCommands->post(command); },
        .mayClose =
            [this](MainWindow& closing) { return m_quitting || m_quitQuestions->mayClose({&closing}); },
    };
    auto* window = new MainWindow(content, std::move(commands));
    new UpdatePrompts(*window, *m_updater, m_settings);
    m_windows.append(window);
    return window;
}

MainWindow* CorvaneApplication::openNewWindow(const MainWindow& from) {
    MainWindow* window = openMainWindow();
    // Placed by the program rather than the window manager, which may put every new window in one corner
    // when the screen is small; a second window opened from the same one goes a step further.
    QList<const MainWindow*> others;
    for (const MainWindow* open : mainWindows())
        others.append(open);
    window->cascadeFrom(from, others);
    window->show();
    return window;
}

QList<MainWindow*> CorvaneApplication::mainWindows() const {
    QList<MainWindow*> open;
    for (const QPointer<MainWindow>& window : m_windows)
        if (window)
            open.append(window.data());
    return open;
}

AboutWindow* CorvaneApplication::aboutWindow() const {
    return m_about.data();
}

SettingsWindow* CorvaneApplication::settingsWindow() const {
    return m_settingsWindow.data();
}

void CorvaneApplication::showSettings() {
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindow(m_settings, *m_updater);
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void CorvaneApplication::showAbout() {
    if (!m_about)
        m_about = new AboutWindow(*m_updater);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void CorvaneApplication::quit() {
    if (m_quitting || !m_quitQuestions->mayClose(mainWindows()))
        return;
    m_quitting = true;
    for (MainWindow* window : mainWindows())
        window->close();
    if (m_about)
        m_about->close();
    if (m_settingsWindow)
        m_settingsWindow->close();
    // A window whose chat is still put in order closes by itself in a moment; the program ends after it.
    quitOnceWindowsClosed();
}

void CorvaneApplication::quitOnceWindowsClosed() {
    for (MainWindow* window : mainWindows()) {
        if (!window->isWindingUp())
            continue;
        connect(
            window, &QObject::destroyed, this, [this] { quitOnceWindowsClosed(); }, Qt::QueuedConnection);
        return;
    }
    QCoreApplication::quit();
}

void CorvaneApplication::terminate() {
    if (m_terminating) {
        // The end is under way, and bounded, but for the wait for git's steps, which only the user ends:
        // a second signal is the user insisting.
        endWaitForStepsInFlight();
        return;
    }
    m_terminating = true;
    // No window asks anything from now on, a close the user makes meanwhile included.
    m_quitting = true;
    // Not quit(): that closes every window first, and a window may ask its question there. The chats are
    // put in order all the same, as a quit puts them: each runtime's wind-up ends the live messages of its
    // runs and waits a few seconds at most for the Bot API.
    std::vector<QCoro::Task<void>> windingUp;
    for (MainWindow* window : mainWindows())
        windingUp.push_back(window->content().runtime().windowFront().windUp());
    exitOnceWoundUp(std::move(windingUp)); // goes on by itself
}

QCoro::Task<void> CorvaneApplication::exitOnceWoundUp(std::vector<QCoro::Task<void>> windingUp) {
    // Each wind-up ends by itself, also when its window goes meanwhile.
    for (QCoro::Task<void>& each : windingUp)
        co_await std::move(each);
    QCoreApplication::exit(0);
}

} // namespace corvane
