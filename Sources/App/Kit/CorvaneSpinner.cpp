/*
 * Turns an arc by a timer: the show event starts it, each tick advances the angle and asks for a
 * repaint, and the hide event stops it. The angle is kept while hidden, so the arc resumes where
 * it stood.
 */
#include "Kit/CorvaneSpinner.h"

#include "Kit/CorvaneTheme.h"

#include <QPainter>

namespace corvane {

CorvaneSpinner::CorvaneSpinner(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter),
      m_tint(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this)) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    m_timer.setInterval(60);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 60 ms makes a full turn in 12 ticks, about 0.72 s; the modulo keeps the
        // angle between 0 and 330.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void CorvaneSpinner::setTint(const QColor& tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void CorvaneSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the pen, which is 2 wide and reaches 1 beyond the path.
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(CorvaneTheme::withOpacity(m_tint, 0.25), 2));
    painter.drawEllipse(area);
    painter.setPen(QPen(m_tint, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so the negated
    // start makes the arc turn clockwise. An angle of 30 starts at -480, and the arc spans 100
    // degrees.
    painter.drawArc(area, -m_angle * 16, 100 * 16);
}

void CorvaneSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void CorvaneSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace corvane
