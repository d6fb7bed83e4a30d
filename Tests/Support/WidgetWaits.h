#pragma once

#include "Support/Waits.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <optional>

namespace corvane::test {

// The widget shown and laid out, before a picture is taken of it or the pointer aims at it: visible, of a
// size, and it and every part of it where the last turn of the event loop left them (the layouts a show,
// a resize or new content asked for are done).
inline bool waitForLaidOut(const QWidget* widget, int ceiling = otherProcessWait) {
    const auto placing = [widget] {
        QList<QRect> places{QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())};
        for (const QWidget* part : widget->findChildren<QWidget*>())
            places.append(part->isVisible() ? part->geometry() : QRect());
        return places;
    };
    std::optional<QList<QRect>> last;
    return QTest::qWaitFor(
        [&] {
            QList<QRect> now = placing();
            const bool settled = widget->isVisible() && !now.first().isEmpty() && last == now;
            last = std::move(now);
            return settled;
        },
        ceiling);
}

// `widget` laid out and drawing the same picture for `quiet`: what a timer or a thread still brings in
// after the layout (the colours of code, a list's rows) is in the picture a test takes of it next.
inline bool waitForSteadyLook(QWidget* widget,
                              std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
    return waitForLaidOut(widget) &&
           holdStill([widget] { return widget->grab().toImage(); }, quiet, otherProcessWait);
}

// `window` as the screen shows it, once its picture has held still for `quiet`: the window system has
// the last paint, and a page's renderer its last frame.
inline QImage steadyPicture(const QWidget* window,
                            std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
    QImage shot;
    holdStill(
        [&] {
            shot = window->screen()->grabWindow(window->winId()).toImage();
            return shot;
        },
        quiet, otherProcessWait);
    return shot;
}

} // namespace corvane::test
