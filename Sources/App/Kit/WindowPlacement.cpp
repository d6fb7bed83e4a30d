#include "Kit/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Whether a window manager draws a frame around windows of this kind.
bool isFramed(const QWidget* window) {
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return !window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
               !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
    }
}

// The frame the window system reports around a window on the screen; none before it is framed.
QMargins shownFrameMargins(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle && handle->isVisible() ? handle->frameMargins() : QMargins();
}

// Slides `start` so that [start, start + length) lies inside [low, high]; longer than that, it starts at low.
int slid(int start, int length, int low, int high) {
    return std::clamp(start, low, std::max(low, high - length + 1));
}

// One axis of a cascade: the start and length on it.
std::pair<int, int> cascaded(int start, int length, int least, int low, int high, int step) {
    length = std::min(length, high - low + 1);
    int position = std::max(start + step, low);
    if (position + length - 1 > high) {
        const int room = high - position + 1;
        if (room >= least && room > 0)
            length = room;
        else
            position = low;
    }
    return {position, length};
}

class Placer : public QObject {
public:
    Placer(QWidget* window, FramePlacement placement)
        : QObject(window), m_window(window), m_placement(std::move(placement)) {
        setObjectName(name());
        window->installEventFilter(this);
    }

    static QString name() { return QStringLiteral("windowPlacement"); }

    void place() {
        if (m_placing)
            return;
        const QScopedValueRollback placing(m_placing, true);
        m_margins = windowFrameMargins(m_window);
        const QSize frameSize = m_window->size().grownBy(m_margins);
        const std::optional<QRect> frame = m_placement(frameSize);
        if (frame && *frame != windowFrame(m_window))
            setWindowFrame(m_window, *frame);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
            place();
            break;
        case QEvent::Show:
        case QEvent::Move:
            // The window manager framed the window, or framed it otherwise than foreseen. A move by the
            // user's hand leaves the margins as they were, and the window where it was put.
            if (windowFrameMargins(m_window) != m_margins)
                place();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* m_window;
    FramePlacement m_placement;
    QMargins m_margins;
    bool m_placing = false;
};

class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget* window, ScreenPreparation prepare)
        : QObject(window), m_window(window), m_prepare(std::move(prepare)) {
        setObjectName(name());
        window->installEventFilter(this);
    }

    static QString name() { return QStringLiteral("screenKeeper"); }

    void keep() {
        if (m_keeping || !m_window->isVisible())
            return;
        const QScopedValueRollback keeping(m_keeping, true);
        watchScreen();
        m_margins = windowFrameMargins(m_window);
        const QRect area = availableScreenArea(m_window);
        if (area.isEmpty())
            return;
        if (m_prepare) {
            m_prepare(area, m_margins);
            // The window's own layout gives the window the least size of what it holds only when it next
            // lays out, later: until then the window keeps the least size of before, which a frame just
            // come makes wider than the area. It lays out now, so that the least size measured below is
            // the one just prepared.
            if (QLayout* layout = m_window->layout())
                layout->activate();
        }
        const QRect frame = windowFrame(m_window);
        if (area.contains(frame))
            return;
        const QSize least =
            m_window->minimumSizeHint().expandedTo(m_window->minimumSize()).grownBy(m_margins);
        const QRect fitted = fittedFrame(frame, least, area);
        // Not yet placed by anyone: the window manager puts it where it fits once it is no larger.
        const bool framed = !shownFrameMargins(m_window).isNull();
        if (!framed && !m_window->testAttribute(Qt::WA_Moved))
            m_window->resize(fitted.size().shrunkBy(m_margins));
        else
            setWindowFrame(m_window, fitted);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            keep();
            // A platform that frames the window as it shows it says so without moving it: the frame is
            // known once the window is on the screen.
            QTimer::singleShot(0, this, [this] {
                if (windowFrameMargins(m_window) != m_margins)
                    keep();
            });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // Framed by the window manager, or framed otherwise than foreseen; the user's own moves and
            // sizes leave the margins as they were.
            if (windowFrameMargins(m_window) != m_margins)
                keep();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watchScreen() {
        QWindow* handle = m_window->windowHandle();
        if (!handle || handle == m_watched)
            return;
        m_watched = handle;
        connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
            disconnect(m_area);
            if (screen)
                m_area = connect(screen, &QScreen::availableGeometryChanged, this, &ScreenKeeper::keep);
            keep();
        });
        if (QScreen* screen = handle->screen())
            m_area = connect(screen, &QScreen::availableGeometryChanged, this, &ScreenKeeper::keep);
    }

    QWidget* m_window;
    ScreenPreparation m_prepare;
    QPointer<QWindow> m_watched;
    QMetaObject::Connection m_area;
    QMargins m_margins;
    bool m_keeping = false;
};

} // namespace

QMargins windowFrameMargins(const QWidget* window) {
    if (!window || !window->isWindow() || !isFramed(window))
        return {};
    if (const QMargins shown = shownFrameMargins(window); !shown.isNull())
        return shown;
    // Not framed yet: as the window it belongs to is, else as any other.
    QList<const QWidget*> others;
    if (const QWidget* parent = window->parentWidget())
        others.append(parent->window());
    for (const QWidget* other : QApplication::topLevelWidgets())
        others.append(other);
    for (const QWidget* other : std::as_const(others)) {
        if (other == window || !isFramed(other))
            continue;
        if (const QMargins shown = shownFrameMargins(other); !shown.isNull())
            return shown;
    }
    return {};
}

QRect windowFrame(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    if (handle && !shownFrameMargins(window).isNull())
        return handle->frameGeometry();
    // Not framed yet: where it was put is where its frame goes.
    return QRect(window->pos(), window->size().grownBy(windowFrameMargins(window)));
}

void setWindowFrame(QWidget* window, const QRect& frame) {
    const QMargins margins = windowFrameMargins(window);
    if (window->testAttribute(Qt::WA_WState_Created)) {
        // Once the window exists, the widget takes a position for its frame's only when the window manager
        // has drawn that frame, and would put the window itself where its title bar should go: the window
        // goes inside the frame it has, or will have.
        window->setGeometry(frame.marginsRemoved(margins));
        return;
    }
    // Before, a position given to it is its frame's.
    window->resize(frame.size().shrunkBy(margins));
    window->move(frame.topLeft());
}

QRect availableScreenArea(const QWidget* window, std::optional<QPoint> point) {
    const QScreen* screen = point ? QGuiApplication::screenAt(*point) : nullptr;
    if (!screen && window)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect keptInside(const QRect& frame, const QRect& area) {
    return QRect(QPoint(slid(frame.x(), frame.width(), area.left(), area.right()),
                        slid(frame.y(), frame.height(), area.top(), area.bottom())),
                 frame.size());
}

QRect cascadedFrame(const QRect& from, const QSize& minimum, const QRect& area, int step,
                    const QList<QPoint>& taken) {
    QRect frame = from;
    // Each step from a taken place leads to another place; as many steps as there are places to pass.
    for (qsizetype steps = 0; steps <= taken.size(); ++steps) {
        const auto [x, width] =
            cascaded(frame.x(), frame.width(), minimum.width(), area.left(), area.right(), step);
        const auto [y, height] =
            cascaded(frame.y(), frame.height(), minimum.height(), area.top(), area.bottom(), step);
        frame = keptInside(QRect(x, y, width, height), area);
        if (!taken.contains(frame.topLeft()))
            break;
    }
    return frame;
}

QRect fittedFrame(const QRect& wanted, const QSize& minimum, const QRect& area) {
    const auto fitted = [](int length, int least, int room) {
        return std::max(std::min(length, room), std::min(length, least));
    };
    const QSize size(fitted(wanted.width(), minimum.width(), area.width()),
                     fitted(wanted.height(), minimum.height(), area.height()));
    return keptInside(QRect(wanted.topLeft(), size), area);
}

void keepWindowWithinScreen(QWidget* window, ScreenPreparation prepare) {
    for (QObject* earlier : window->findChildren<QObject*>(ScreenKeeper::name(), Qt::FindDirectChildrenOnly))
        delete earlier;
    new ScreenKeeper(window, std::move(prepare));
}

void placeWindow(QWidget* window, FramePlacement placement) {
    for (QObject* earlier : window->findChildren<QObject*>(Placer::name(), Qt::FindDirectChildrenOnly))
        delete earlier;
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    auto* placer = new Placer(window, std::move(placement));
    placer->place();
}

} // namespace corvane
