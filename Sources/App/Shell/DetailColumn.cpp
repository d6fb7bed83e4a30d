/*
 * Paints two plain widgets, looking their colours up at every paint from the current palette, so a
 * change between light and dark needs only a repaint.
 */
#include "Shell/DetailColumn.h"

#include "Kit/CorvaneTheme.h"

#include <QPainter>

namespace corvane {

DetailColumn::DetailColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("detailColumn"));
}

void DetailColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = CorvaneTheme::isDark(palette());
    painter.fillRect(rect(), CorvaneTheme::color(CorvaneTheme::Colour::raised, dark));
    // Drawn after the ground, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, 1, height()), CorvaneTheme::color(CorvaneTheme::Colour::border, dark));
}

ColourStrip::ColourStrip(CorvaneTheme::Colour colour, double opacity, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_opacity(opacity) {
    // Mouse events go to whatever lies beneath, so the strip does not get in the way of a drag.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ColourStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), CorvaneTheme::withOpacity(
                                 CorvaneTheme::color(m_colour, CorvaneTheme::isDark(palette())), m_opacity));
}

} // namespace corvane
