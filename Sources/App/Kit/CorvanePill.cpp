/*
 * Paints a short text on a capsule whose size follows the text. The font set in the constructor
 * serves both sizeHint and the painting, so the measured width fits what is drawn.
 */
#include "Kit/CorvanePill.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

CorvanePill::CorvanePill(const QString& title, const QColor& tint, bool emphasis, QWidget* parent)
    : QWidget(parent), m_title(title), m_tint(tint), m_emphasis(emphasis) {
    setFont(Typography::font(11, Typography::Weight::bold));
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CorvanePill::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    // The size policy is fixed to the hint, and the hint depends on the title, so the layout has
    // to ask again; update() is still needed when the size stays the same.
    updateGeometry();
    update();
}

void CorvanePill::setTint(const QColor& tint) {
    m_tint = tint;
    update();
}

QSize CorvanePill::sizeHint() const {
    const QFontMetrics metrics(font());
    // Leaves 10 on each side of the text and 6 above and below it.
    return {metrics.horizontalAdvance(m_title) + 20, metrics.height() + 12};
}

void CorvanePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the outline, 1 wide and centred on the path, inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height turns both ends into half circles.
    const double radius = shape.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(shape, radius, radius);
    painter.fillPath(capsule, m_emphasis ? m_tint : CorvaneTheme::withOpacity(m_tint, 0.12));
    if (!m_emphasis) {
        painter.setPen(QPen(CorvaneTheme::withOpacity(m_tint, 0.14), 1));
        painter.drawPath(capsule);
    }
    painter.setPen(m_emphasis ? QColor(Qt::white) : m_tint);
    painter.drawText(rect(), Qt::AlignCenter, m_title);
}

} // namespace corvane
