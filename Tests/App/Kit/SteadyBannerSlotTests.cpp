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
// edges, then a list of 20-pixel rows and a line of text, in a scroll area.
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

// With the pointer anywhere over the panel, the user may be about to click what lies above the banner as
// well as what lies below it: a banner that comes shows at once over what lies below, moving nothing on
// either side nor hiding what the pointer is on, and takes its room once the pointer has left. The room it
// leaves when it goes stays while the pointer is back over the panel, so that the next banner shows at once,
// moving nothing; it closes up once the pointer leaves.
TEST_F(SteadyBannerSlotTest, ABannerMovesNothingAboveOrBelowItWhileThePointerIsOverThePanel) {
    const struct {
        const char* what;
        int windowHeight;
        bool pointerBelow;
        bool scrolls;
    } cases[] = {
        {"on a row, in a column too short to scroll", 400, true, false},
        {"on a row, in a column that scrolls", 200, true, true},
        {"on the button above", 400, false, false},
        {"on the button above, in a column that scrolls", 200, false, true},
        // The banner itself makes the column scroll: its 48 pixels against 30 to spare.
        {"on a row, in a column with less room to spare than the banner takes", 270, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.resize(300, c.windowHeight);
        banner->hide();
        pointerAway();
        area->verticalScrollBar()->setValue(c.scrolls ? 10 : 0);
        settle();
        ASSERT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
        QWidget* pointed = c.pointerBelow ? static_cast<QWidget*>(list->viewport()) : above;
        const QPoint spot = pointed->mapToGlobal(QPoint(20, c.pointerBelow ? row(4).center().y() : 15));
        const auto pointerOn = [&] {
            QCursor::setPos(spot);
            settle();
        };
        pointerOn();
        const QPoint aboveAt = onScreen(above);
        const QPoint listAt = onScreen(list);
        const int listWidth = list->viewport()->width();
        const auto nothingMoved = [&](const char* when) {
            EXPECT_EQ(onScreen(above), aboveAt) << "what lies above moved " << when;
            EXPECT_EQ(onScreen(list), listAt) << "what lies below moved " << when;
            EXPECT_EQ(list->viewport()->width(), listWidth) << "what lies below narrowed " << when;
            EXPECT_EQ(QApplication::widgetAt(spot), pointed) << "what the pointer is on is hidden " << when;
        };

        showBanner(40);
        EXPECT_EQ(slot->height(), 0) << "the banner took its room under the pointer";
        nothingMoved("as the banner came");
        // Seen at once, whole, over what lies below.
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->QWidget::height(), 40) << "the banner waits for the pointer to be seen";
        EXPECT_EQ(bannerOnScreen().top(), onScreen(slot).y() + 8);

        // The pointer leaves: the banner takes its room, whole, in its place.
        pointerAway();
        EXPECT_TRUE(QTest::qWaitFor([&] { return slot->height() == 8 + 40; }, otherProcessWait));
        settle();
        EXPECT_EQ(banner->QWidget::height(), 40);
        EXPECT_FALSE(bannerOnScreen().intersects(QRect(onScreen(list), list->size())))
            << "the banner lies over the list";

        // Back over the panel, where it was when the banner came: the banner goes, and the next one comes
        // in the room it left.
        area->verticalScrollBar()->setValue(c.scrolls ? 10 : 0);
        pointerOn();
        const QPoint aboveWithRoom = onScreen(above);
        const QPoint listWithRoom = onScreen(list);
        banner->hide();
        settle();
        banner->height = 30;
        banner->show();
        settle();
        EXPECT_EQ(slot->height(), 8 + 40) << "the room left changed under the pointer";
        EXPECT_EQ(banner->QWidget::height(), 30) << "the next banner did not show in the room left";
        EXPECT_EQ(onScreen(above), aboveWithRoom);
        EXPECT_EQ(onScreen(list), listWithRoom);

        // Gone, with the pointer leaving: the column closes up.
        banner->hide();
        pointerAway();
        EXPECT_TRUE(QTest::qWaitFor([&] { return slot->height() == 0; }, otherProcessWait));
    }
}

// A banner drawn over rows under the pointer takes the clicks where it is drawn: its close button takes
// its own, and one in its margin, on its ground, reaches no row hidden under it. The window finds the
// receiver of each click as it does for the user's.
TEST_F(SteadyBannerSlotTest, ABannerOverRowsTakesTheClicksWhereItIsDrawn) {
    auto* parts = new QHBoxLayout(banner);
    parts->setContentsMargins(12, 0, 12, 0);
    auto* message = new QLabel(QStringLiteral("message"));
    parts->addWidget(message, 1);
    auto* close = new QPushButton(QStringLiteral("x"));
    parts->addWidget(close);
    int closed = 0;
    QObject::connect(close, &QPushButton::clicked, [&] { ++closed; });

    const QPoint spot = list->viewport()->mapToGlobal(QPoint(80, row(1).center().y()));
    QCursor::setPos(spot);
    settle();
    showBanner(40);
    ASSERT_EQ(slot->height(), 0) << "the banner took its room under the pointer";
    ASSERT_TRUE(bannerOnScreen().contains(spot));
    const auto clickAt = [&](QPoint global) {
        QCursor::setPos(global);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window.mapFromGlobal(global));
        QCoreApplication::processEvents();
    };

    EXPECT_EQ(QApplication::widgetAt(spot), message);
    clickAt(close->mapToGlobal(close->rect().center()));
    EXPECT_EQ(closed, 1) << "the close button took no click";

    const QPoint margin(bannerOnScreen().left() + 6, spot.y());
    EXPECT_EQ(QApplication::widgetAt(margin), banner);
    clickAt(margin);
    EXPECT_EQ(list->currentRow(), -1) << "the click on the banner's ground reached the row under it";
}

} // namespace
} // namespace corvane::test
