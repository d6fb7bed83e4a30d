#pragma once

#include <QRect>
#include <optional>

namespace corvane {

// The inspector's width rules and the window widening that makes room for it.
struct InspectorGeometry {
    static constexpr double minimumWidthForInspector = 1160;
    static constexpr double minimumConversationWidth = 420;
    static constexpr double resizeHandleWidth = 8;
    static constexpr double minimumWidth = 280;
    static constexpr double maximumWidth = 520;
    // The conversation is the main work area: below this it reads a few letters a line, so a window too
    // narrow for it beside the sidebar and the inspector lays the inspector over the conversation instead.
    static constexpr double readableConversationWidth = 320;

    static double clampedWidth(double width);
    // The width the inspector takes in a detail column `detailWidth` wide: the stored width, clamped,
    // narrowed so the conversation keeps its least width, but never below the inspector's least width.
    static double fittedWidth(double width, double detailWidth);
    // Whether the inspector takes a column of its own in a window whose columns share `columnsWidth`
    // with a sidebar at least `sidebarWidth` wide: only where the conversation keeps its readable width.
    static bool fitsBeside(double columnsWidth, double sidebarWidth);

    // The frame a window of `frame` takes on a screen whose free area is `visible` so that the inspector
    // fits: the window at least 1160 wide inside the `frameWidth` the window manager's frame adds, but the
    // frame never wider than the screen, grown equally to both sides and kept on the screen; none when the
    // window is wide enough already.
    static std::optional<QRect> widenedFrame(const QRect& frame, const QRect& visible, int frameWidth = 0);
};

// A drag of the inspector's handle: the width it would set follows the drag; only the end stores it.
class InspectorResizeDrag {
public:
    // `dx` is the drag's horizontal travel from its start, positive to the right; dragging left widens.
    // The drag starts from the stored width as laid out in a detail column `detailWidth` wide, and
    // previews no width that column could not give.
    void update(double dx, double storedWidth, double detailWidth = unlimitedDetailWidth);
    // The width to store at the end of the drag (the preview, else the stored width), clamped; the drag
    // is over afterwards.
    double finish(double storedWidth);

    std::optional<double> previewWidth() const { return m_preview; }

    static constexpr double unlimitedDetailWidth = 1e9;

private:
    std::optional<double> m_start;
    std::optional<double> m_preview;
};

} // namespace corvane
