#include "Shell/InspectorResizeHandle.h"

#include "Shell/InspectorGeometry.h"

#include <QMouseEvent>

namespace corvane {

InspectorResizeHandle::InspectorResizeHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inspectorResizeHandle"));
    setAccessibleName(QStringLiteral("Inspector width"));
    setFixedWidth(int(InspectorGeometry::resizeHandleWidth));
    setCursor(Qt::SizeHorCursor);
}

void InspectorResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_startX = event->globalPosition().x();
}

void InspectorResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (m_startX)
        emit dragChanged(event->globalPosition().x() - *m_startX);
}

void InspectorResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_startX)
        return;
    m_startX.reset();
    emit dragEnded();
}

} // namespace corvane
