#include "Kit/SteadyBannerSlot.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class Banner : public QWidget {
public:
    using QWidget::QWidget;
    int height = 40;
    QSize sizeHint() const override { return {100, height}; }
};

// A panel as the git tab builds one: a button with the banner's slot under it, set in from the column's
// edges, then a list of 20-pixel rows and a line of text, in a scroll area with the pointer over it.
class SteadyBannerSlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 400);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        outer->addWidget(area);
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* pair = new QVBoxLayout;
        pair->setSpacing(0);
        above = new QPushButton(QStringLiteral("Above"));
        above->setFixedHeight(30);
        pair->addWidget(above);
        banner = new Banner;
        banner->setObjectName(QStringLiteral("banner"));
        banner->hide();
        auto* slotHolder = new QHBoxLayout;
        slotHolder->setContentsMargins(12, 0, 12, 0);
        slot = new SteadyBannerSlot(banner, content, 8);
        slotHolder->addWidget(slot);
        pair->addLayout(slotHolder);
        column->addLayout(pair);
        list = new QListWidget;
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setFixedHeight(8 * 20);
        for (int row = 0; row < 10; ++row)
            (new QListWidgetItem(QStringLiteral("row %1").arg(row), list))->setSizeHint(QSize(100, 20));
        column->addWidget(list);
        label = new QLabel(QStringLiteral("a line of text"));
        label->setFixedHeight(30);
        column->addWidget(label);
        column->addStretch(1);
        area->setWidget(content);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
        pointerAway();
    }

    void pointerAway() {
        QCursor::setPos(window.mapToGlobal(QPoint(window.width() + 100, 0)));
        settle();
    }

    // Shows the banner `height` high and lets the slot settle.
    void showBanner(int height) {
        banner->hide();
        settle();
        banner->height = height;
        banner->show();
        settle();
    }

    // Until what the pointer's move or the banner's coming or going set off (the slot's queued settling,
    // the layouts it asks for, the scroll bar) has come about: the column reads the same a turn apart.
    void settle() {
        EXPECT_TRUE(waitUntilSteady([this] {
            const QScrollBar* bar = area->verticalScrollBar();
            return QList<int>{slot->height(),          banner->isVisible(),      bannerOnScreen().top(),
                              bannerOnScreen().left(), onScreen(list).y(),       bar->value(),
                              bar->maximum(),          bar->isVisible(),         content->minimumHeight(),
                              content->height(),       list->viewport()->width()};
        }));
    }

    // In the list's viewport.
    QRect row(int index) const { return list->visualItemRect(list->item(index)); }
    QPoint onScreen(const QWidget* widget) const { return widget->mapToGlobal(QPoint(0, 0)); }
    QRect bannerOnScreen() const { return {onScreen(banner), banner->size()}; }

    QWidget window;
    QPushButton* above = nullptr;
    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
    Banner* banner = nullptr;
    SteadyBannerSlot* slot = nullptr;
    QListWidget* list = nullptr;
    QLabel* label = nullptr;
};

// A banner that comes while the pointer rests on what follows it takes its room all the same, and moves
// nor hides nothing under the pointer: the column scrolls by as much, making room at its end where it was
// too short to scroll, with no scroll bar coming to narrow it. Once the pointer has left, the room made is
// given back. With the pointer above the slot (on the button that ran a command), what follows is where
// the pointer goes next: the banner waits, moving nothing, until the pointer rests on a row below it, and
// then takes its room as it would have there.
TEST_F(SteadyBannerSlotTest, ABannerTakesItsRoomWithoutMovingOrHidingWhatIsUnderThePointer) {
    const struct {
        const char* what;
        int windowHeight;
        bool pointerBelow;
        bool scrolls;
    } cases[] = {
        {"on a row, in a column too short to scroll", 400, true, false},
        {"on a row, in a column that scrolls", 200, true, true},
        {"on the button above", 400, false, false},
        // The banner itself makes the column scroll: its 48 pixels against 30 to spare.
        {"on a row, in a column with less room to spare than the banner takes", 270, true, false},
        {"on the button above, in a column with less room to spare than the banner takes", 270, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.resize(300, c.windowHeight);
        banner->hide();
        pointerAway();
        area->verticalScrollBar()->setValue(0);
        settle();
        const bool scrolled = area->verticalScrollBar()->maximum() > 0;
        ASSERT_EQ(scrolled, c.scrolls);
        QWidget* pointed = c.pointerBelow ? static_cast<QWidget*>(list->viewport()) : above;
        QPoint spot = pointed->mapToGlobal(QPoint(20, c.pointerBelow ? row(1).center().y() : 15));
        QCursor::setPos(spot);
        settle();
        QPoint pointedAt = onScreen(pointed);
        const QPoint listAt = onScreen(list);
        int pointedWidth = pointed->width();

        showBanner(40);
        if (!c.pointerBelow) {
            EXPECT_EQ(slot->height(), 0) << "the banner pushed what follows";
            EXPECT_EQ(onScreen(list), listAt) << "the list moved";
            // On to a row below: the row stays where the pointer finds it as the banner takes its room.
            pointed = list->viewport();
            spot = pointed->mapToGlobal(QPoint(20, row(1).center().y()));
            pointedAt = onScreen(pointed);
            pointedWidth = pointed->width();
            QCursor::setPos(spot);
            (void)QTest::qWaitFor([&] { return slot->height() == 8 + 40; }, otherProcessWait);
        }
        EXPECT_EQ(slot->height(), 8 + 40) << "the banner did not take its room";
        EXPECT_EQ(onScreen(pointed), pointedAt) << "what the pointer is on moved";
        EXPECT_EQ(QApplication::widgetAt(spot), pointed) << "what the pointer is on is hidden";
        EXPECT_FALSE(bannerOnScreen().intersects(QRect(onScreen(list), list->size())))
            << "the banner lies over the list";
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), scrolled) << "the scroll bar came or went";
        EXPECT_EQ(pointed->width(), pointedWidth) << "what the pointer is on narrowed";

        // Gone with the pointer still there: its room stays empty.
        banner->hide();
        settle();
        EXPECT_EQ(onScreen(pointed), pointedAt) << "what the pointer is on moved as the banner went";

        // The pointer leaves: the column closes up, with no room left made at its end. The scroll area
        // shows or hides its bar a few turns of the event loop later, which a busy machine stretches.
        pointerAway();
        (void)QTest::qWaitFor(
            [&] {
                return slot->height() == 0 && content->minimumHeight() == 0 &&
                       area->verticalScrollBar()->isVisible() == scrolled;
            },
            otherProcessWait);
        EXPECT_EQ(slot->height(), 0);
        EXPECT_EQ(content->minimumHeight(), 0);
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), scrolled);
    }
}

} // namespace
} // namespace corvane::test
