#include "Kit/PopupPlacement.h"
#include "Kit/WindowPlacement.h"
#include "Support/Waits.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;

namespace {

std::string described(const QRect& rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " at " +
           std::to_string(rect.x()) + "," + std::to_string(rect.y());
}

} // namespace

// A frame is moved by the least that puts it inside the area; one that does not fit gives up size as far as
// its minimum lets it, and one larger still starts at the area's top left.
TEST(WindowPlacementTest, AFrameMovesAndShrinksIntoTheArea) {
    const QRect area(0, 0, 1400, 900);
    const struct {
        const char* name;
        QRect frame;
        QSize minimum;
        QRect kept;
        QRect fitted;
    } cases[] = {
        {"inside", {100, 100, 682, 545}, {0, 0}, {100, 100, 682, 545}, {100, 100, 682, 545}},
        // The file editor beside a pane low on the screen: its frame reached y = 920.
        {"past the bottom", {373, 375, 682, 545}, {0, 0}, {373, 355, 682, 545}, {373, 355, 682, 545}},
        {"past the top left", {-20, -5, 682, 545}, {0, 0}, {0, 0, 682, 545}, {0, 0, 682, 545}},
        {"taller than the area", {10, 50, 622, 1000}, {620, 460}, {10, 0, 622, 1000}, {10, 0, 622, 900}},
        {"larger than its minimum lets it shrink",
         {10, 50, 1600, 1000},
         {1500, 950},
         {0, 0, 1600, 1000},
         {0, 0, 1500, 950}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keptInside(c.frame, area), c.kept)
            << c.name << ": " << described(keptInside(c.frame, area));
        EXPECT_EQ(fittedFrame(c.frame, c.minimum, area), c.fitted)
            << c.name << ": " << described(fittedFrame(c.frame, c.minimum, area));
    }
}

// Each new window opens one step down and to the right of the one it came from. Where that passes the
// area's edge it gives up size down to its minimum, and where even that does not fit it starts again at
// the area's edge on that axis: on a screen no larger than the window, windows still step down.
TEST(WindowPlacementTest, NewWindowsCascadeInsideTheArea) {
    const struct {
        const char* name;
        QRect area;
        QRect from;
        QSize minimum;
        QRect expected;
    } cases[] = {
        {"room to step", {0, 0, 1400, 900}, {119, 128, 1162, 644}, {1162, 644}, {139, 148, 1162, 644}},
        {"right edge: back to the left",
         {0, 0, 1400, 900},
         {219, 228, 1162, 644},
         {1162, 644},
         {0, 248, 1162, 644}},
        {"bottom edge: back to the top",
         {0, 0, 1400, 900},
         {0, 248, 1162, 644},
         {1162, 644},
         {20, 0, 1162, 644}},
        {"gives up height down to its least",
         {0, 0, 1024, 600},
         {0, 0, 1024, 600},
         {1024, 150},
         {0, 20, 1024, 580}},
        {"and again", {0, 0, 1024, 600}, {0, 20, 1024, 580}, {1024, 150}, {0, 40, 1024, 560}},
        {"a panel at the top", {0, 30, 1024, 570}, {0, 30, 1024, 570}, {1024, 150}, {0, 50, 1024, 550}},
        {"from another place than the area",
         {0, 0, 1024, 600},
         {-300, -40, 900, 500},
         {900, 500},
         {0, 0, 900, 500}},
    };
    for (const auto& c : cases) {
        const QRect cascaded = cascadedFrame(c.from, c.minimum, c.area, 20);
        EXPECT_EQ(cascaded, c.expected) << c.name << ": " << described(cascaded);
        EXPECT_TRUE(c.area.contains(cascaded)) << c.name << ": " << described(cascaded);
    }
    // A second window from the same one goes past the first's place, and past the next if that is taken.
    const QRect area(0, 0, 1024, 600), from(0, 0, 1024, 600);
    EXPECT_EQ(cascadedFrame(from, {1024, 150}, area, 20, {{0, 0}, {0, 20}}), QRect(0, 40, 1024, 560));
    EXPECT_EQ(cascadedFrame(from, {1024, 150}, area, 20, {{0, 0}, {0, 20}, {0, 40}}),
              QRect(0, 60, 1024, 540));
}

// No frame comes around a popup or a window without decorations; a window not yet framed is foreseen to get
// the frame its parent has, and a popup placed beside its anchor stays whole inside the area with it.
TEST(WindowPlacementTest, AWindowNotYetFramedIsPlacedWithTheFrameItWillGet) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, corvane::test::otherProcessWait));
    const QMargins parentFrame = parent.windowHandle()->frameMargins();
    EXPECT_EQ(windowFrameMargins(&parent), parentFrame);
    EXPECT_EQ(windowFrame(&parent), parent.frameGeometry());

    QFrame popup(&parent, Qt::Popup);
    EXPECT_TRUE(windowFrameMargins(&popup).isNull());
    QDialog frameless(&parent, Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_TRUE(windowFrameMargins(&frameless).isNull());
    QDialog tool(&parent, Qt::Tool);
    EXPECT_EQ(windowFrameMargins(&tool), parentFrame);
    if (parentFrame.isNull())
        GTEST_SKIP() << "the platform draws no frame around windows";

    // Beside an anchor at the area's bottom: the frame, not the window alone, ends inside the area.
    const QRect area = availableScreenArea(&parent);
    tool.resize(300, area.height() / 2);
    QWidget anchor(nullptr, Qt::Window | Qt::FramelessWindowHint);
    anchor.setGeometry(area.right() - 100, area.bottom() - 60, 80, 50);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor, corvane::test::otherProcessWait));
    placePopup(&tool, &anchor, {PopupSide::leading, PopupAlignment::start, 6});
    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool, corvane::test::otherProcessWait));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return area.contains(tool.frameGeometry()); }, corvane::test::otherProcessWait))
        << described(tool.frameGeometry()) << " in " << described(area);
    EXPECT_EQ(tool.frameGeometry().bottom(), area.bottom()) << described(tool.frameGeometry());
}
