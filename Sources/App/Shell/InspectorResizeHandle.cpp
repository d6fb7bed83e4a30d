/*
 * Turns mouse events on a narrow strip into drag signals. A left press records the start, moves
 * report the travel from it, and the release ends the drag; m_startX doubles as the sign that a
 * drag is under way. The width itself is left to whoever receives the signals.
 */
#include "Shell/InspectorResizeHandle.h"

#include "Kit/CorvaneTheme.h"
#include "Shell/InspectorGeometry.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvane {

InspectorResizeHandle::InspectorResizeHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inspectorResizeHandle"));
    setAccessibleName(QStringLiteral("Inspector width"));
    setFixedWidth(int(InspectorGeometry::resizeHandleWidth));
    // The cursor belongs to the handle: Qt restores the previous one when the pointer leaves or the
    // handle goes away, so no resize cursor outlives it.
    setCursor(Qt::SizeHorCursor);
    setAttribute(Qt::WA_Hover);
}

void InspectorResizeHandle::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void InspectorResizeHandle::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void InspectorResizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor line =
        m_hovering ? CorvaneTheme::withOpacity(CorvaneTheme::color(CorvaneTheme::Colour::accent, this), 0.65)
                   : CorvaneTheme::color(CorvaneTheme::Colour::border, this);
    // In a handle 8 wide, the hovered line fills pixels 3 and 4, the exact middle; the hairline
    // fills pixel 3 alone.
    painter.fillRect(QRect(3, 0, lineWidth(), height()), line);
}

void InspectorResizeHandle::mousePressEvent(QMouseEvent* event) {
    // Global coordinates keep the travel right even if a new layout moves the handle during the
    // drag.
    if (event->button() == Qt::LeftButton)
        m_startX = event->globalPosition().x();
}

void InspectorResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (m_startX)
        emit dragChanged(event->globalPosition().x() - *m_startX);
}

void InspectorResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button leaves a left-button drag running.
    if (event->button() != Qt::LeftButton || !m_startX)
        return;
    m_startX.reset();
    emit dragEnded();
}

} // namespace corvane
