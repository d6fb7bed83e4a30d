#pragma once

#include <QMainWindow>
#include <functional>

namespace corvane {

class ContentView;

// One main window: its content (with a bridge runtime of its own) and its menus.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // What the menus ask of the application, which owns the windows and the About window.
    struct AppCommands {
        std::function<void()> showAbout;
        std::function<void()> showSettings;
        std::function<void()> newWindow;
        std::function<void()> quit;
        std::function<void(const QString&)> postViewScaleCommand;
        // Asked before the window closes by the user's hand; false keeps it open (unsaved work kept).
        std::function<bool(MainWindow&)> mayClose;
    };

    MainWindow(ContentView* content, AppCommands commands, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView& content() const { return *m_content; }

    static constexpr int minimumContentWidth = 1080;
    static constexpr int minimumContentHeight = 600;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();

    ContentView* m_content;
    AppCommands m_commands;
};

} // namespace corvane
