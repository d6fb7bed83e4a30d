#include "Shell/InspectorColumn.h"

#include "Shell/InspectorGeometry.h"

#include <algorithm>

namespace corvane {

InspectorColumn::InspectorColumn(QWidget* parent)
    : QWidget(parent), m_preferredWidth(int(InspectorGeometry::minimumWidth)) {
    setObjectName(QStringLiteral("inspectorColumn"));
    // An explicit least width: the pane's own content could ask for more, and the window's least width
    // is made to hold this one.
    setMinimumWidth(int(InspectorGeometry::minimumWidth));
}

void InspectorColumn::setPreferredWidth(int width) {
    m_preferredWidth = std::max(width, int(InspectorGeometry::minimumWidth));
    setMaximumWidth(m_preferredWidth);
    updateGeometry();
}

QSize InspectorColumn::sizeHint() const {
    return {m_preferredWidth, QWidget::sizeHint().height()};
}

} // namespace corvane
