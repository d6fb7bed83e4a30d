/*
 * Paints a rounded card back to front, shadow, fill, then border, with subclasses supplying the
 * colours, margins and shadow.
 */
#include "Kit/CorvaneCard.h"

#include "Kit/CorvaneTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

CorvaneCard::CorvaneCard(double radius, QWidget* parent) : ThemedWidget(parent), m_radius(radius) {}

QRectF CorvaneCard::cardRect() const {
    // With margins of 8 on every side, a 100 by 60 widget leaves an 84 by 44 card.
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void CorvaneCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = CorvaneTheme::isDark(palette());
    const QRectF card = cardRect();
    paintShadow(painter, card, dark);
    // The border lies inside the edge: the path runs half a pixel in.
    const QRectF inset = card.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(inset, m_radius, m_radius);
    // Filled before the border is stroked, because the pen's inner half overlaps the fill.
    painter.fillPath(shape, cardFill(dark));
    QPen border(cardBorder(dark), 1);
    border.setJoinStyle(Qt::MiterJoin);
    border.setCapStyle(Qt::FlatCap);
    painter.setPen(border);
    painter.drawPath(shape);
}

} // namespace corvane
