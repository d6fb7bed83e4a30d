#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Not by availableGeometry() alone: the frame counts.
void place(QWidget* window) {
    const char* note = "availableGeometry()";
    const QRect area = window->screen()->availableGeometry();
    const QRect all = window->screen()->availableVirtualGeometry();
    window->move(area.topLeft() + all.topLeft());
    (void)note;
}

// Every other way of reading what the screen has room for.
void clamp(QWidget* window, QWidget* button, const QImage& m_screenshot) {
    const QSize room = window->screen()->availableSize();
    const QRect whole = window->screen()->geometry();
    const QRect first = QGuiApplication::primaryScreen()->geometry();
    const QRect under = QGuiApplication::screenAt(window->pos())->geometry();
    const QSize second = QGuiApplication::screens().at(1)->size();
    const QRect desktop = QGuiApplication::screens()[0]->virtualGeometry();
    QScreen* display = window->screen();
    const QSize shown = display->size();
    auto* target = window->windowHandle()->screen();
    const QRect target_area = target->geometry();
    const auto read = &QScreen::availableGeometry;
    // What is no screen's area: a widget's own geometry, a picture's size, a button named for full screen,
    // and the signal that tells of a change.
    const QRect own = window->geometry();
    const QSize picture = m_screenshot.size();
    const QSize full = m_fullScreenButton->size();
    QObject::connect(display, &QScreen::availableGeometryChanged, button, [] {});
}

// Each screen of a list, and a list read through as_const.
void spread(const QList<QScreen*>& screens) {
    for (const auto* each : screens)
        (void)each->geometry();
    (void)std::as_const(screens).first()->size();
}
