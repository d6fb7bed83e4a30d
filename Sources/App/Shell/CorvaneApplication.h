#pragma once

#include "Update/CorvaneUpdateController.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AboutWindow;
class MainWindow;
class QuitKey;
class QuitQuestions;
class PlainToolTipDescriptions;
class ReadableFields;
class SettingsWindow;
class SettingsStore;
class ViewScaleCommands;

// The desktop program's composition: the settings file shared by every window, the zoom commands the
// menus post to all windows, the update controller they share, the main windows (each with a bridge
// runtime of its own and its update prompts), the one About window and the one settings window. It installs
// the command-line launcher once at start-up.
class CorvaneApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        QStringList arguments{};
        bool underTestRunner = false;
        // Where the launcher goes; none leaves it alone (tests).
        std::optional<QString> launcherHome{};
        std::optional<QString> executablePath{};
        // The update server and key; tests point them at a loopback fake.
        std::optional<CorvaneUpdateController::Options> update{};
    };

    CorvaneApplication(SettingsStore& settings, Options options, QObject* parent = nullptr);
    // Takes the windows down, then waits for the steps still in flight that must not be cut (see
    // waitForStepsInFlight), whichever way the program ends.
    ~CorvaneApplication() override;

    MainWindow* openMainWindow();
    // The user's New Window in `from`: a window one step below and to the right of it, shown.
    MainWindow* openNewWindow(const MainWindow& from);
    void showAbout();
    void showSettings();
    // The user's Quit: first asks about what it would lose (a file's unsaved edits, conversation rows that
    // could not be saved), and stops there when the user keeps them; then closes every window, which
    // tears each runtime down, and ends the event loop.
    void quit();
    // An end nobody is there to answer (a signal, or the update installer once the user agreed to what
    // Quit asks): no window asks anything; once the chats are put in order as a quit puts them (a few
    // seconds at most), every event loop ends, an open question's included, and the windows go with this
    // object.
    void terminate();

    QList<MainWindow*> mainWindows() const;
    AboutWindow* aboutWindow() const;
    SettingsWindow* settingsWindow() const;
    CorvaneUpdateController& updater() const { return *m_updater; }
    ViewScaleCommands& viewScaleCommands() const { return *m_viewScaleCommands; }

private:
    void installLauncher();
    // Ends the event loop once no main window waits to put its chat in order before it closes.
    void quitOnceWindowsClosed();
    // Ends every event loop with status 0 once each of `windingUp` is done.
    static QCoro::Task<void> exitOnceWoundUp(std::vector<QCoro::Task<void>> windingUp);

    SettingsStore& m_settings;
    Options m_options;
    // Before any window: the colours its fields are read by, from the palette the desktop gives.
    std::unique_ptr<ReadableFields> m_readableFields;
    std::unique_ptr<PlainToolTipDescriptions> m_plainToolTipDescriptions;
    std::unique_ptr<ViewScaleCommands> m_viewScaleCommands;
    // The one update controller every window shares; it outlives them all.
    std::unique_ptr<CorvaneUpdateController> m_updater;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<AboutWindow> m_about;
    QPointer<SettingsWindow> m_settingsWindow;
    std::unique_ptr<QuitKey> m_quitKey;
    std::unique_ptr<QuitQuestions> m_quitQuestions;
    // Set once the user's quit was agreed to: the windows it closes ask nothing more.
    bool m_quitting = false;
    // Set once an end nobody answers has begun.
    bool m_terminating = false;
};

} // namespace corvane
