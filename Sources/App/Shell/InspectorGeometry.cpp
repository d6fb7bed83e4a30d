/*
 * Works out the inspector's widths and the window frame that makes room for it. InspectorGeometry
 * is stateless arithmetic; InspectorResizeDrag holds one drag's state and puts each width through
 * those rules.
 */
#include "Shell/InspectorGeometry.h"

#include <algorithm>

namespace corvane {

double InspectorGeometry::clampedWidth(double width) {
    // Written as a negation so that NaN, which fails every comparison, also gives the minimum.
    if (!(width > minimumWidth))
        return minimumWidth;
    return width > maximumWidth ? maximumWidth : width;
}

double InspectorGeometry::fittedWidth(double width, double detailWidth) {
    const double room = detailWidth - minimumConversationWidth - resizeHandleWidth;
    // With a stored width of 400, a column of 760 leaves room for 332 and gives 332; one of 600
    // leaves 172 and gives 280.
    return std::max(minimumWidth, std::min(clampedWidth(width), room));
}

bool InspectorGeometry::fitsBeside(double columnsWidth, double sidebarWidth) {
    return columnsWidth >= sidebarWidth + readableConversationWidth + resizeHandleWidth + minimumWidth;
}

std::optional<QRect> InspectorGeometry::widenedFrame(const QRect& frame, const QRect& visible,
                                                     int frameWidth) {
    const int target =
        std::min(visible.width(), std::max(frame.width(), int(minimumWidthForInspector) + frameWidth));
    if (frame.width() >= target)
        return std::nullopt;
    // A frame at x 100, 1000 wide, with a target of 1160 moves to x 20. The target is no wider
    // than the screen, so the two limits below cannot conflict.
    int x = frame.x() - (target - frame.width()) / 2;
    x = std::min(x, visible.x() + visible.width() - target);
    x = std::max(x, visible.x());
    return QRect(x, frame.y(), target, frame.height());
}

void InspectorResizeDrag::update(double dx, double storedWidth, double detailWidth) {
    // Fixed at the first update, because dx counts from the drag's start and not from the last
    // move.
    if (!m_start)
        m_start = InspectorGeometry::fittedWidth(storedWidth, detailWidth);
    m_preview = InspectorGeometry::fittedWidth(*m_start - dx, detailWidth);
}

double InspectorResizeDrag::finish(double storedWidth) {
    const double width = InspectorGeometry::clampedWidth(m_preview.value_or(storedWidth));
    m_start.reset();
    m_preview.reset();
    return width;
}

} // namespace corvane
