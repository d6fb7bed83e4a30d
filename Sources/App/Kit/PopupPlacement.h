#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace corvane {

// Which side of its anchor a popup opens on, and, below or above, which of the anchor's edges it lines
// up with (beside, it lines up with the anchor's top).
enum class PopupSide { trailing, leading, below, above };
enum class PopupAlignment { start, end };

struct PopupAnchoring {
    PopupSide side = PopupSide::below;
    PopupAlignment alignment = PopupAlignment::start;
    int gap = 4;
};

// Where a popup of `size` goes beside `anchor` (both in global coordinates) so that it lies wholly
// inside `area`: on the side asked for when it fits there, else on the opposite side when that fits,
// else on whichever side leaves more room; then slid along the anchor's edge into the area. A popup
// larger than the area starts at the area's top or left edge.
QPoint popupPosition(const QSize& size, const QRect& anchor, const PopupAnchoring& anchoring,
                     const QRect& area);

// The size of frame the top-level `window`, framed at `frameSize`, takes inside `area`: no larger than the
// area, as far as the least size of what it holds lets it shrink.
QSize sizeWithin(const QWidget* window, const QSize& frameSize, const QRect& area);

// Places the top-level `popup` beside `anchorRect` (in `anchor`'s coordinates; the whole anchor when
// empty), its frame, when a window manager draws one, inside the available area of the anchor's screen
// (a popup larger than the area gives way to it, as far as it can), and places it again whenever its size or
// frame changes while it is open, so a popup that grows does not run off the screen (`placeWindow`). The
// anchor may go first: the popup then stays where it is.
void placePopup(QWidget* popup, QWidget* anchor, const PopupAnchoring& anchoring,
                const QRect& anchorRect = {});

} // namespace corvane
