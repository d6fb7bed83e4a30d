#include "Shell/InspectorGeometry.h"
#include "Shell/MainWindow.h"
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
        int frameWidth;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        // 1000 wide in the middle of a wide screen: 1160, 80 more on each side.
        {{200, 50, 1000, 700}, {0, 0, 1440, 900}, 0, QRect(120, 50, 1160, 700)},
        // The screen is narrower than 1160: the window takes the screen's width.
        {{50, 50, 1000, 700}, {0, 0, 1100, 900}, 0, QRect(0, 50, 1100, 700)},
        // Near the right edge: pushed back onto the screen.
        {{400, 50, 1000, 700}, {0, 0, 1440, 900}, 0, QRect(280, 50, 1160, 700)},
        // Near the left edge of a second screen.
        {{1440, 0, 1000, 700}, {1440, 0, 1920, 1080}, 0, QRect(1440, 0, 1160, 700)},
        // Wide enough already: nothing changes.
        {{0, 0, 1200, 700}, {0, 0, 1440, 900}, 0, std::nullopt},
        // With a window manager's borders, 1 on each side: the window inside them is 1160 wide, and the
        // frame, borders included, ends on the screen.
        {{1000, 50, 1082, 644}, {0, 0, 1440, 900}, 2, QRect(278, 50, 1162, 644)},
        {{0, 0, 1082, 644}, {0, 0, 1024, 600}, 2, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InspectorGeometry::widenedFrame(c.frame, c.visible, c.frameWidth), c.expected);
}

// The least size of the window's content holds where the screen's area, less the window manager's frame
// and the menu bar, has room for it; on an axis where it has not, it yields to what the views need.
TEST(MainWindowTest, TheLeastSizeYieldsOnlyToAScreenTooSmallForIt) {
    const struct {
        QSize room;
        QSize expected;
    } cases[] = {
        {{1438, 856}, {1080, 600}}, {{1080, 600}, {1080, 600}}, {{1022, 556}, {0, 0}},
        {{1200, 556}, {1080, 0}},   {{1022, 700}, {0, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::contentMinimum(c.room), c.expected) << c.room.width() << "x" << c.room.height();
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

TEST(InspectorGeometryTest, ANarrowDetailColumnNarrowsTheInspectorDownToItsLeastWidth) {
    struct Case {
        double stored;
        double detailWidth;
        double expected;
    };
    const Case cases[] = {
        {476, 1200, 476}, // room for both
        {476, 731, 303},  // the conversation keeps its 420 and the handle its 8
        {476, 600, 280},  // never below the inspector's least width
        {600, 2000, 520}, // the stored width is clamped first
    };
    for (const Case& c : cases)
        EXPECT_EQ(InspectorGeometry::fittedWidth(c.stored, c.detailWidth), c.expected)
            << c.stored << " in " << c.detailWidth;

    // In a narrow column a drag starts from the width as drawn and previews no more than fits.
    InspectorResizeDrag drag;
    drag.update(20, 476, 731);
    EXPECT_EQ(drag.previewWidth(), 283);
    drag.update(-200, 476, 731);
    EXPECT_EQ(drag.previewWidth(), 303);
    EXPECT_EQ(drag.finish(476), 303);
}
