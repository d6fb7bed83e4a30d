#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvane {

class AboutWindow;
class MainWindow;
class SettingsStore;
class ViewScaleCommands;

// The desktop program's composition: the settings file shared by every window, the zoom commands the
// menus post to all windows, the main windows (each with a bridge runtime of its own) and the one About
// window. It installs the command-line launcher once at start-up.
class CorvaneApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        QStringList arguments{};
        bool underTestRunner = false;
        // Where the launcher goes; none leaves it alone (tests).
        std::optional<QString> launcherHome{};
        std::optional<QString> executablePath{};
    };

    CorvaneApplication(SettingsStore& settings, Options options, QObject* parent = nullptr);
    ~CorvaneApplication() override;

    MainWindow* openMainWindow();
    void showAbout();
    // Closes every window, which tears each runtime down, then ends the event loop.
    void quit();

    QList<MainWindow*> mainWindows() const;
    AboutWindow* aboutWindow() const;
    ViewScaleCommands& viewScaleCommands() const { return *m_viewScaleCommands; }

private:
    void installLauncher();

    SettingsStore& m_settings;
    Options m_options;
    std::unique_ptr<ViewScaleCommands> m_viewScaleCommands;
    QList<QPointer<MainWindow>> m_windows;
    QPointer<AboutWindow> m_about;
};

} // namespace corvane
