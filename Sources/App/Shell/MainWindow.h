#pragma once

#include <QCoroTask>
#include <QMainWindow>
#include <QPointer>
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
        std::function<void(const MainWindow& from)> newWindow;
        std::function<void()> quit;
        std::function<void(const QString&)> postViewScaleCommand;
        // Asked before the window closes by the user's hand; false keeps it open (unsaved work kept).
        std::function<bool(MainWindow&)> mayClose;
    };

    MainWindow(ContentView* content, AppCommands commands, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView& content() const { return *m_content; }

    // Opens one step below and to the right of `from`, its size, inside the available area and past the
    // places the `others` stand at (to be called before the window is shown).
    void cascadeFrom(const MainWindow& from, const QList<const MainWindow*>& others = {});

    static constexpr int minimumContentWidth = 1080;
    static constexpr int minimumContentHeight = 600;

    // The content's least size where `room` is what the screen's available area leaves it, once the window
    // manager's frame and the menu bar are taken off: 1080 x 600 where that fits; on an axis where it does
    // not, nothing beyond what the views themselves need, so that the whole window fits on the screen.
    static QSize contentMinimum(const QSize& room);

    // Whether the window is closing and waits for its chat to be put in order first.
    bool isWindingUp() const { return m_windingUp; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    // Gives the content its least size for a screen whose available area is `area`, the window manager's
    // frame taking `frame`.
    void yieldMinimumTo(const QRect& area, const QMargins& frame);

    static QCoro::Task<void> closeOnceWoundUp(QPointer<MainWindow> window, QCoro::Task<void> windingUp);

    ContentView* m_content;
    AppCommands m_commands;
    bool m_windingUp = false;
    bool m_woundUp = false;
};

} // namespace corvane
