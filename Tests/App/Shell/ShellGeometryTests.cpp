#include "Shell/InspectorGeometry.h"
#include "Shell/PopupPlacement.h"
#include "Shell/ViewScaleCommand.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(ViewScaleCommandTest, StepsStayWithinTheirBoundsAndResetGivesOne) {
    struct Case {
        double stored;
        const char* command;
        double expected;
    };
    const Case cases[] = {
        {1.0, "increase", 1.06},  {1.2, "increase", 1.24},  {1.24, "increase", 1.24}, {1.0, "decrease", 0.94},
        {0.85, "decrease", 0.82}, {0.82, "decrease", 0.82}, {1.24, "reset", 1.0},     {0.5, "increase", 0.82},
    };
    for (const Case& c : cases) {
        const auto command = parseViewScaleCommand(QString::fromLatin1(c.command));
        ASSERT_TRUE(command) << c.command;
        EXPECT_DOUBLE_EQ(appliedViewScale(c.stored, *command), c.expected) << c.stored << " " << c.command;
    }
    // Exact, case-sensitive texts only.
    EXPECT_FALSE(parseViewScaleCommand(QStringLiteral("Increase")));
    EXPECT_FALSE(parseViewScaleCommand(QStringLiteral("")));

    // Several steps up and a reset come back to 1.0 exactly, however the sums rounded.
    double scale = 1.0;
    for (int i = 0; i < 3; ++i)
        scale = appliedViewScale(scale, ViewScaleCommand::increase);
    EXPECT_DOUBLE_EQ(scale, 1.18);
    EXPECT_DOUBLE_EQ(appliedViewScale(scale, ViewScaleCommand::reset), 1.0);
}

TEST(InspectorGeometryTest, WideningGrowsToBothSidesAndStaysOnTheScreen) {
    struct Case {
        QRect frame;
        QRect visible;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        // 1000 wide in the middle of a wide screen: 1160, 80 more on each side.
        {{200, 50, 1000, 700}, {0, 0, 1440, 900}, QRect(120, 50, 1160, 700)},
        // The screen is narrower than 1160: the window takes the screen's width.
        {{50, 50, 1000, 700}, {0, 0, 1100, 900}, QRect(0, 50, 1100, 700)},
        // Near the right edge: pushed back onto the screen.
        {{400, 50, 1000, 700}, {0, 0, 1440, 900}, QRect(280, 50, 1160, 700)},
        // Near the left edge of a second screen.
        {{1440, 0, 1000, 700}, {1440, 0, 1920, 1080}, QRect(1440, 0, 1160, 700)},
        // Wide enough already: nothing changes.
        {{0, 0, 1200, 700}, {0, 0, 1440, 900}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InspectorGeometry::widenedFrame(c.frame, c.visible), c.expected);
}

TEST(InspectorGeometryTest, ADragPreviewsItsWidthAndOnlyItsEndStoresIt) {
    InspectorResizeDrag drag;
    drag.update(-40, 340);
    drag.update(-100, 999); // the start width is the one the drag began with
    EXPECT_EQ(drag.previewWidth(), 440);
    EXPECT_EQ(drag.finish(340), 440);
    EXPECT_FALSE(drag.previewWidth());

    drag.update(200, 340);
    EXPECT_EQ(drag.previewWidth(), 280);
    drag.finish(340);

    // A stored width outside the range lays out clamped and is corrected by the next drag's end.
    EXPECT_EQ(InspectorGeometry::clampedWidth(600), 520);
    EXPECT_EQ(drag.finish(600), 520);
}

// A popup opens on its side when it fits, turns to the other side of its control when only that fits,
// takes the roomier side when neither does, and always ends wholly inside the area when it can.
TEST(PopupPlacementTest, APopupTurnsToTheOtherSideAndSlidesIntoTheArea) {
    const QRect area(0, 0, 1440, 900);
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
        if (c.size.width() <= area.width() && c.size.height() <= area.height()) {
            EXPECT_TRUE(area.contains(QRect(placed, c.size))) << c.name;
        }
    }
}
