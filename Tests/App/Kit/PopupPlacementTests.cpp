/*
 * Runs popupPosition over a table of made-up rectangles, with no window or screen involved, and
 * compares the top-left corner it returns with a literal point in the same coordinates.
 */
#include "Kit/PopupPlacement.h"

#include <gtest/gtest.h>

using namespace corvane;

// A popup opens on its side when it fits, turns to the other side of its control when only that fits,
// takes the roomier side when neither does, and always ends wholly inside the area when it can.
TEST(PopupPlacementTest, APopupTurnsToTheOtherSideAndSlidesIntoTheArea) {
    const QRect area(0, 0, 1440, 900);
    // Where the anchoring gives no third value, the expected points imply a gap of 4: 100 + 80 + 4
    // = 184 for the first row. At the right edge 1384 + 200 passes 1440, so the popup flips to
    // 1300 - 4 - 200 = 1096. When neither side fits, 466 pixels below beat 396 above, and the
    // 600-high popup slides up to 900 - 600 = 300.
    const struct {
        const char* name;
        QRect anchor;
        PopupAnchoring anchoring;
        QSize size;
        QPoint expected;
    } cases[] = {
        {"trailing fits", {100, 100, 80, 30}, {PopupSide::trailing}, {200, 100}, {184, 100}},
        {"trailing at the right edge", {1300, 100, 80, 30}, {PopupSide::trailing}, {200, 100}, {1096, 100}},
        {"leading at the left edge", {20, 100, 80, 30}, {PopupSide::leading}, {200, 100}, {104, 100}},
        {"below fits", {100, 100, 80, 30}, {PopupSide::below}, {200, 100}, {100, 134}},
        {"below at the bottom edge", {100, 850, 80, 30}, {PopupSide::below}, {200, 100}, {100, 746}},
        {"above at the top edge", {100, 20, 80, 30}, {PopupSide::above}, {200, 100}, {100, 54}},
        {"below, lined up at the end",
         {1300, 100, 80, 30},
         {PopupSide::below, PopupAlignment::end},
         {200, 100},
         {1180, 134}},
        {"below at the right edge slides left",
         {1400, 100, 30, 30},
         {PopupSide::below},
         {200, 100},
         {1240, 134}},
        {"beside near the bottom slides up",
         {100, 850, 80, 30},
         {PopupSide::trailing},
         {200, 300},
         {184, 600}},
        {"neither side: the roomier, slid in",
         {100, 400, 80, 30},
         {PopupSide::below},
         {200, 600},
         {100, 300}},
        {"over its control's end",
         {100, 100, 80, 30},
         {PopupSide::trailing, PopupAlignment::start, -8},
         {200, 100},
         {172, 100}},
        {"over its control's start",
         {1300, 100, 80, 30},
         {PopupSide::trailing, PopupAlignment::start, -8},
         {200, 100},
         {1108, 100}},
        {"larger than the area", {100, 100, 80, 30}, {PopupSide::below}, {2000, 1000}, {0, 0}},
    };
    for (const auto& c : cases) {
        const QPoint placed = popupPosition(c.size, c.anchor, c.anchoring, area);
        EXPECT_EQ(placed, c.expected) << c.name << ": " << placed.x() << "," << placed.y();
        // A popup larger than the area in either dimension cannot be contained, so only its
        // position is checked. One ending flush still passes: x 1240 and width 200 cover pixels up
        // to 1439.
        if (c.size.width() <= area.width() && c.size.height() <= area.height()) {
            EXPECT_TRUE(area.contains(QRect(placed, c.size))) << c.name;
        }
    }
}
