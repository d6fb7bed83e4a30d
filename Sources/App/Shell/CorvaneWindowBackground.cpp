/*
 * Paints a fixed decoration in two layers: the theme's gradient across the whole widget, then each
 * entry of a constant table as a soft disc. Whether the palette is dark is worked out once per
 * paint and passed to both layers, so they cannot disagree.
 */
#include "Shell/CorvaneWindowBackground.h"

#include "Kit/CorvaneTheme.h"

#include <QPainter>
#include <QRadialGradient>

namespace corvane {
namespace {

struct Disc {
    CorvaneTheme::Colour colour;
    double opacity;
    double diameter;
    double blur;
    QPointF offset; // of the disc's centre from the area's centre
};

constexpr Disc discs[] = {
    {CorvaneTheme::Colour::accent, 0.12, 420, 18, {-260, -220}},
    {CorvaneTheme::Colour::warning, 0.12, 360, 12, {320, -180}},
    {CorvaneTheme::Colour::success, 0.08, 300, 10, {240, 220}},
};

// A blurred disc drawn as a radial gradient: full colour inside, fading out across the blur radius on
// either side of the edge.
void paintDisc(QPainter& painter, const QPointF& centre, const Disc& disc, bool dark) {
    const QColor colour = CorvaneTheme::withOpacity(CorvaneTheme::color(disc.colour, dark), disc.opacity);
    QColor clear = colour;
    clear.setAlphaF(0);
    const double radius = disc.diameter / 2;
    const double outer = radius + disc.blur;
    QRadialGradient gradient(centre, outer);
    gradient.setColorAt(0, colour);
    // The solid part ends one blur short of the edge and the fade ends one blur beyond it. For the
    // accent disc the radius is 210 and the outer radius 228, so the fade starts at 192 / 228,
    // about 0.84.
    gradient.setColorAt((radius - disc.blur) / outer, colour);
    gradient.setColorAt(1, clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

} // namespace

CorvaneWindowBackground::CorvaneWindowBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer clears the widget before a paint, so paintEvent must cover the whole rectangle
    // itself, as its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void CorvaneWindowBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = CorvaneTheme::isDark(palette());
    const QRectF area = rect();
    painter.fillRect(area, CorvaneTheme::backgroundGradient(area, dark));
    for (const Disc& disc : discs)
        paintDisc(painter, area.center() + disc.offset, disc, dark);
}

} // namespace corvane
