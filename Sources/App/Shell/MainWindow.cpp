#include "Shell/MainWindow.h"

#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/ContentView.h"
#include "Shell/QuitKey.h"
#include "Shell/ViewScaleCommand.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>

namespace corvane {

MainWindow::MainWindow(ContentView* content, AppCommands commands, QWidget* parent)
    : QMainWindow(parent), m_content(content), m_commands(std::move(commands)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Corvane"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCentralWidget(m_content);
    m_content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    buildMenus();
    resize(minimumContentWidth, minimumContentHeight);
    // On a screen too small for the least size, that size yields: the whole window can be seen and moved.
    yieldMinimumTo(availableScreenArea(this), windowFrameMargins(this));
    keepWindowWithinScreen(this,
                           [this](const QRect& area, const QMargins& frame) { yieldMinimumTo(area, frame); });
}

MainWindow::~MainWindow() {
    // The content goes while the window is still whole: its views move focus and reparent as they go,
    // which needs a window that is not half destroyed.
    delete m_content;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_windingUp) {
        event->ignore(); // it closes by itself once the chat is in order
        return;
    }
    if (!m_woundUp) {
        if (m_commands.mayClose && !m_commands.mayClose(*this)) {
            event->ignore();
            return;
        }
        // The window's runtime goes with it: the live messages of its runs in the chat end first, as a
        // cancel would end them, and what they answered goes there, a few seconds at most.
        auto windingUp = m_content->runtime().windowFront().windUp();
        if (!windingUp.isReady()) {
            event->ignore();
            m_windingUp = true;
            closeOnceWoundUp(this, std::move(windingUp)); // goes on by itself
            return;
        }
        m_woundUp = true;
    }
    QMainWindow::closeEvent(event);
}

QCoro::Task<void> MainWindow::closeOnceWoundUp(QPointer<MainWindow> window, QCoro::Task<void> windingUp) {
    co_await std::move(windingUp);
    if (!window)
        co_return;
    window->m_windingUp = false;
    window->m_woundUp = true;
    window->close();
}

QSize MainWindow::contentMinimum(const QSize& room) {
    return {minimumContentWidth <= room.width() ? minimumContentWidth : 0,
            minimumContentHeight <= room.height() ? minimumContentHeight : 0};
}

void MainWindow::cascadeFrom(const MainWindow& from, const QList<const MainWindow*>& others) {
    const QRect area = availableScreenArea(&from);
    if (area.isEmpty())
        return;
    const QMargins margins = windowFrameMargins(this);
    // One title bar down, where the window manager draws one, so that each window's title shows.
    const int step = margins.top() > 0 ? margins.top() : 28;
    // The width stays the other window's, which its columns (the inspector's among them) take; the height
    // gives way down to the window's least, so that windows on a screen no taller than they are still step
    // down and show each one's title.
    const QRect fromFrame = windowFrame(&from);
    const QSize least(fromFrame.width(),
                      minimumSizeHint().expandedTo(minimumSize()).grownBy(margins).height());
    QList<QPoint> taken;
    for (const MainWindow* other : others)
        if (other != this && other->isVisible())
            taken.append(windowFrame(other).topLeft());
    setWindowFrame(this, cascadedFrame(fromFrame, least, area, step, taken));
}

void MainWindow::yieldMinimumTo(const QRect& area, const QMargins& frame) {
    const int menu = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    const QSize room = area.size().shrunkBy(frame) - QSize(0, menu);
    const QSize minimum = contentMinimum(room);
    if (m_content->minimumSize() != minimum)
        m_content->setMinimumSize(minimum);
    // The columns' own least widths add up to more than a small screen holds.
    if (area.isEmpty())
        return;
    m_content->yieldColumnsTo(room.width());
    // The window's own layout learns the content's least size only when its request is handled, later:
    // whoever measures the window next (the placement, just after this) must find the new one.
    layout()->invalidate();
    // What the window lays out around its content is measured rather than foreseen.
    const int over = minimumSizeHint().width() + frame.left() + frame.right() - area.width();
    if (over > 0) {
        m_content->yieldColumnsTo(room.width() - over);
        // Past what the columns give, the rows above them (the toolbar's buttons) would still hold the
        // window wider than the screen: the content takes the room there is, as its least width.
        m_content->setMinimumWidth(room.width());
        layout()->invalidate();
    }
}

void MainWindow::buildMenus() {
    QMenu* app = menuBar()->addMenu(QStringLiteral("&Corvane"));
    app->setObjectName(QStringLiteral("appMenu"));
    QAction* about = app->addAction(localizedText(QStringLiteral("about.menu")));
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { m_commands.showAbout(); });
    QAction* settings = app->addAction(localizedText(QStringLiteral("settings.menu")));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] {
        if (m_commands.showSettings)
            m_commands.showSettings();
    });
    QAction* newWindow = app->addAction(localizedText(QStringLiteral("menu.newWindow")));
    newWindow->setObjectName(QStringLiteral("newWindowAction"));
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newWindow, &QAction::triggered, this, [this] { m_commands.newWindow(*this); });
    app->addSeparator();
    QAction* quit = app->addAction(localizedText(QStringLiteral("menu.quit")));
    quit->setObjectName(QStringLiteral("quitAction"));
    // Shown in the menu; the application's quit key answers it in every window, under popups too.
    quit->setShortcut(quitKeySequence());
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] { m_commands.quit(); });

    QMenu* view = menuBar()->addMenu(localizedText(QStringLiteral("menu.view")));
    view->setObjectName(QStringLiteral("viewMenu"));
    struct Zoom {
        const char* key;
        const char* objectName;
        QList<QKeySequence> shortcuts;
        ViewScaleCommand command;
    };
    // Ctrl and "+" arrives as Ctrl+= on most keyboards, where "+" needs Shift: both zoom in.
    const Zoom zooms[] = {
        {"menu.zoomIn",
         "zoomInAction",
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         ViewScaleCommand::increase},
        {"menu.zoomOut",
         "zoomOutAction",
         {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
         ViewScaleCommand::decrease},
        {"menu.actualSize",
         "actualSizeAction",
         {QKeySequence(Qt::CTRL | Qt::Key_0)},
         ViewScaleCommand::reset},
    };
    for (const Zoom& zoom : zooms) {
        QAction* action = view->addAction(localizedText(QString::fromLatin1(zoom.key)));
        action->setObjectName(QString::fromLatin1(zoom.objectName));
        action->setShortcuts(zoom.shortcuts);
        const QString command = toString(zoom.command);
        connect(action, &QAction::triggered, this,
                [this, command] { m_commands.postViewScaleCommand(command); });
    }
}

} // namespace corvane
