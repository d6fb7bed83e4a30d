#include "GitPanel/GitPanelColours.h"

#include "Kit/CorvaneTheme.h"

#include <QList>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace corvane {

namespace {

bool dark(const QWidget* widget) {
    return CorvaneTheme::color(CorvaneTheme::Colour::ink, widget).lightness() > 128;
}

} // namespace

QColor GitPanelColours::accent(const QWidget* widget) {
    return CorvaneTheme::color(CorvaneTheme::Colour::accent, widget);
}
QColor GitPanelColours::ink(const QWidget* widget) {
    return CorvaneTheme::color(CorvaneTheme::Colour::ink, widget);
}
QColor GitPanelColours::secondaryInk(const QWidget* widget) {
    return CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, widget);
}
QColor GitPanelColours::surface(const QWidget* widget) {
    return CorvaneTheme::color(CorvaneTheme::Colour::surface, widget);
}
QColor GitPanelColours::raised(const QWidget* widget) {
    return CorvaneTheme::color(CorvaneTheme::Colour::raised, widget);
}
QColor GitPanelColours::hairline(const QWidget* widget) {
    return CorvaneTheme::color(CorvaneTheme::Colour::border, widget);
}
// The desktop's own blue, green and orange, lifted a little in the dark appearance as the system does.
QColor GitPanelColours::systemBlue(const QWidget* widget) {
    return dark(widget) ? QColor(10, 132, 255) : QColor(0, 122, 255);
}
QColor GitPanelColours::systemGreen(const QWidget* widget) {
    return dark(widget) ? QColor(48, 209, 88) : QColor(40, 167, 69);
}
QColor GitPanelColours::systemOrange(const QWidget* widget) {
    return dark(widget) ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

// Errors and the stash's Drop are written in it on the panel's surfaces: the desktop's red, lifted in the
// dark appearance until it reads there at 4.5:1.
QColor GitPanelColours::systemRed(const QWidget* widget) {
    const bool isDark = dark(widget);
    return CorvaneTheme::readableOn(isDark ? QColor(255, 69, 58) : QColor(215, 48, 39),
                                    {CorvaneTheme::color(CorvaneTheme::Colour::surface, isDark),
                                     CorvaneTheme::color(CorvaneTheme::Colour::raised, isDark)});
}

// The pane is a little translucent: what shows through it is the window's background, or the desktop's
// own window colour where the pane stands alone, so the tinted ground is worked out over each.
QColor GitPanelColours::readableOnTint(const QWidget* widget, const QColor& ink, const QColor& tint,
                                       std::initializer_list<double> layers) {
    using C = CorvaneTheme::Colour;
    const bool isDark = dark(widget);
    QList<QColor> grounds;
    for (const QColor& behind :
         {CorvaneTheme::color(C::backgroundTop, isDark), CorvaneTheme::color(C::backgroundBottom, isDark),
          widget ? widget->palette().color(QPalette::Window) : QColor(Qt::white)}) {
        const QColor pane = CorvaneTheme::laidOver(CorvaneTheme::color(C::raised, isDark), behind);
        for (QColor ground : {pane, CorvaneTheme::laidOver(CorvaneTheme::color(C::surface, isDark), pane)}) {
            for (const double opacity : layers)
                ground = CorvaneTheme::laidOver(CorvaneTheme::withOpacity(tint, opacity), ground);
            grounds.append(ground);
        }
    }
    // The ground nearest the ink decides; a little past 4.5, which the drawn strokes, blended at their
    // edges and rounded to whole channel values, would otherwise fall just short of.
    constexpr double kLeast = 4.6;
    QColor readable = ink;
    for (const QColor& ground : grounds)
        readable = CorvaneTheme::readableOn(readable, {ground}, kLeast);
    return readable;
}

QColor GitPanelColours::readableOn(const QColor& ink, const QColor& ground) {
    return CorvaneTheme::readableOn(ink, {ground});
}

void GitPanelColours::paintCard(QWidget* widget, qreal radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hairline(widget), 1));
    painter.setBrush(surface(widget));
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace corvane
