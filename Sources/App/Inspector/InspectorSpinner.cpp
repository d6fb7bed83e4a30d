/*
 * Draws a ring with an arc turning on it, driven by a timer that runs only while the widget is
 * shown.
 */
#include "Inspector/InspectorSpinner.h"

#include "Shell/CorvaneTheme.h"

#include <QPainter>

namespace corvane {

InspectorSpinner::InspectorSpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve ticks of 50 ms make a full turn in about 0.6 seconds.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void InspectorSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = CorvaneTheme::isDark(palette());
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::border, dark), 2));
    painter.drawEllipse(area);
    painter.setPen(
        QPen(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counterclockwise, so the negative start turns the arc
    // clockwise: at 30 degrees it starts at -480 and spans 1600.
    painter.drawArc(area, -m_angle * 16, 100 * 16);
}

void InspectorSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void InspectorSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace corvane
