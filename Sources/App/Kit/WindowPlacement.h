#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

namespace corvane {

// Where the program's windows go on the screen. A window manager draws a frame with a title bar around a
// top-level window, outside the widget's own geometry: a window placed by its geometry alone runs past the
// screen's edge by that frame. Everything here works on frames, in global coordinates.

// The frame around the top-level `window`: the window system's once the window is framed; before then,
// as the program's other framed windows have it (the window's own parent's first), since one window
// manager draws them all; none for a popup, a tooltip or a window without decorations, and none where
// nothing is framed (no window manager, the offscreen platform).
QMargins windowFrameMargins(const QWidget* window);

// The frame `window` takes: where it stands once shown; before then, from its position (a position given
// to a window not yet shown is its frame's) and its size with the frame it will get.
QRect windowFrame(const QWidget* window);

// Puts the frame of `window` at `frame`: the widget gets the frame's size less the frame margins.
void setWindowFrame(QWidget* window, const QRect& frame);

// The available area of the screen at `point`, else of the screen `window` is on; empty with no screen.
QRect availableScreenArea(const QWidget* window, std::optional<QPoint> point = std::nullopt);

// `frame` moved by the least that lays it wholly inside `area`; a frame larger than the area starts at
// the area's top or left edge.
QRect keptInside(const QRect& frame, const QRect& area);

// The frame of a new window opened from the window framed `from`: the same size, one `step` down and to
// the right. On an axis where that would pass the area's edge it gives up size, down to `minimum` (a frame
// size); where even that does not fit, it starts again at the area's start on that axis. A place another
// window's frame already starts at (`taken`) is stepped past. Never larger than the area, and inside it
// whenever `minimum` fits.
QRect cascadedFrame(const QRect& from, const QSize& minimum, const QRect& area, int step,
                    const QList<QPoint>& taken = {});

// What the top-level window's frame should be to keep `wanted` whole inside `area`: no larger than the
// area, as far as `minimum` (a frame size) lets it shrink, then moved inside.
QRect fittedFrame(const QRect& wanted, const QSize& minimum, const QRect& area);

// Where a window goes: the frame it takes, given the size of frame it has (a smaller frame shrinks the
// window), or none to leave it where it is (its anchor has gone).
using FramePlacement = std::function<std::optional<QRect>(const QSize& frameSize)>;

// Places the top-level `window` by `placement`, frame included, and again whenever, while it is open,
// its size changes or the window manager frames it with other margins than were foreseen: a window that
// grows, or whose title bar comes, does not run off the screen. A window placed again keeps only its
// newest placement; one the user moves stays where they put it.
void placeWindow(QWidget* window, FramePlacement placement);

// Keeps the top-level `window` whole inside the available area of its screen, frame included, for as long
// as it lives: when it is shown, once the window manager has framed it and when it comes to another
// screen or the area changes, a window larger than the area shrinks to it, as far as its minimum size lets
// it, and one that reaches past the area's edge moves back inside. Where a window not yet shown opens
// stays the window manager's to choose (a dialog is put over its parent by Qt), and a window the user
// moves or resizes later stays as they leave it. `prepare`, when given, runs first each time, with the
// area and the frame's margins: a window whose least size depends on the screen sets it there.
using ScreenPreparation = std::function<void(const QRect& area, const QMargins& frame)>;
void keepWindowWithinScreen(QWidget* window, ScreenPreparation prepare = {});

} // namespace corvane
