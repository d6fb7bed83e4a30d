/*
 * Works out where a popup goes beside its anchor. placePopup gives placeWindow a function from
 * frame size to rectangle, which maps the anchor to global coordinates, fits the frame to the
 * screen's area with sizeWithin and positions it with popupPosition. QRect's right and bottom are
 * the last pixels inside, hence the `+ 1` where a neighbouring edge or a length is worked out.
 */
#include "Kit/PopupPlacement.h"

#include "Kit/WindowPlacement.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {

PopupSide opposite(PopupSide side) {
    switch (side) {
    case PopupSide::trailing:
        return PopupSide::leading;
    case PopupSide::leading:
        return PopupSide::trailing;
    case PopupSide::below:
        return PopupSide::above;
    case PopupSide::above:
        return PopupSide::below;
    }
    return side;
}

// The room between the anchor and the area's edge on `side`.
int roomOn(PopupSide side, const QRect& anchor, const QRect& area, int gap) {
    switch (side) {
    case PopupSide::trailing:
        // With the area's right at 999, the anchor's at 899 and a gap of 4, 96 pixels are left.
        // The result is negative when the gap alone does not fit.
        return area.right() - anchor.right() - gap;
    case PopupSide::leading:
        return anchor.left() - area.left() - gap;
    case PopupSide::below:
        return area.bottom() - anchor.bottom() - gap;
    case PopupSide::above:
        return anchor.top() - area.top() - gap;
    }
    return 0;
}

// Slides `start` so that [start, start + length) lies inside [low, high]; longer than that, it starts at low.
int slid(int start, int length, int low, int high) {
    // A length of 300 in [0, 999] starts at 700 at the latest. A length of 1200 would put that
    // limit at -200; the max raises it to `low`, as std::clamp needs its bounds in order.
    return std::clamp(start, low, std::max(low, high - length + 1));
}

} // namespace

QSize sizeWithin(const QWidget* window, const QSize& frameSize, const QRect& area) {
    // What the window manager's frame adds around the window. The least size needs it too, because
    // fittedFrame compares whole frames.
    const QSize frame = frameSize - window->size();
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize()) + frame;
    return fittedFrame(QRect(QPoint(), frameSize), least, area).size();
}

QPoint popupPosition(const QSize& size, const QRect& anchor, const PopupAnchoring& anchoring,
                     const QRect& area) {
    const bool beside = anchoring.side == PopupSide::trailing || anchoring.side == PopupSide::leading;
    const int extent = beside ? size.width() : size.height();
    PopupSide side = anchoring.side;
    if (roomOn(side, anchor, area, anchoring.gap) < extent) {
        const PopupSide other = opposite(side);
        const int otherRoom = roomOn(other, anchor, area, anchoring.gap);
        // When neither side fits, the roomier one wins: for a height of 300 with 120 below and 200
        // above, the popup goes above. At equal room the side asked for stays.
        if (otherRoom >= extent || otherRoom > roomOn(side, anchor, area, anchoring.gap))
            side = other;
    }
    QPoint position;
    switch (side) {
    case PopupSide::trailing:
        position = {anchor.right() + 1 + anchoring.gap, anchor.top()};
        break;
    case PopupSide::leading:
        position = {anchor.left() - anchoring.gap - size.width(), anchor.top()};
        break;
    case PopupSide::below:
    case PopupSide::above: {
        // Aligned to the end, the right edges meet: an anchor ending at 499 puts a popup 200 wide
        // at 300.
        const int x =
            anchoring.alignment == PopupAlignment::start ? anchor.left() : anchor.right() + 1 - size.width();
        const int y = side == PopupSide::below ? anchor.bottom() + 1 + anchoring.gap
                                               : anchor.top() - anchoring.gap - size.height();
        position = {x, y};
        break;
    }
    }
    // Both axes are slid, so a popup that fits on neither side stays in the area at the price of
    // covering part of its anchor.
    return {slid(position.x(), size.width(), area.left(), area.right()),
            slid(position.y(), size.height(), area.top(), area.bottom())};
}

void placePopup(QWidget* popup, QWidget* anchor, const PopupAnchoring& anchoring, const QRect& anchorRect) {
    popup->adjustSize();
    placeWindow(popup,
                [popup = QPointer<QWidget>(popup), anchor = QPointer<QWidget>(anchor), anchoring,
                 anchorRect](const QSize& frameSize) -> std::optional<QRect> {
                    if (!anchor || !popup)
                        return std::nullopt;
                    const QRect local = anchorRect.isEmpty() ? anchor->rect() : anchorRect;
                    const QRect global(anchor->mapToGlobal(local.topLeft()), local.size());
                    const QRect area = availableScreenArea(anchor, global.center());
                    if (area.isEmpty())
                        return std::nullopt;
                    const QSize size = sizeWithin(popup, frameSize, area);
                    return QRect(popupPosition(size, global, anchoring, area), size);
                });
}

} // namespace corvane
