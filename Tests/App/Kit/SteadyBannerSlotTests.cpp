#include "Kit/SteadyBannerSlot.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

namespace corvane::test {
namespace {

std::string rectText(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

const QColor kGround(0x30, 0x60, 0xa0);
const QColor kBannerColour(0xd0, 0x20, 0x20);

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
        auto* above = new QPushButton(QStringLiteral("Above"));
        above->setFixedHeight(30);
        pair->addWidget(above);
        banner = new Banner;
        banner->setObjectName(QStringLiteral("banner"));
        banner->setAutoFillBackground(true);
        QPalette red = banner->palette();
        red.setColor(QPalette::Window, kBannerColour);
        banner->setPalette(red);
        banner->hide();
        auto* slotHolder = new QHBoxLayout;
        slotHolder->setContentsMargins(12, 0, 12, 0);
        slot = new SteadyBannerSlot(banner, content, 8);
        slot->setCoverColour(kGround);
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
        QCursor::setPos(area->mapToGlobal(area->rect().center()));
        QCoreApplication::processEvents();
    }

    // Shows the banner `height` high and lets the slot settle.
    void showBanner(int height) {
        banner->hide();
        QTest::qWait(10);
        banner->height = height;
        banner->show();
        QTest::qWait(10);
    }

    QRect inContent(const QWidget* widget) const {
        return {widget->mapTo(content, QPoint(0, 0)), widget->size()};
    }
    QRect row(int index) const {
        return list->visualItemRect(list->item(index))
            .translated(list->viewport()->mapTo(content, QPoint(0, 0)));
    }
    int bannerTop() const { return slot->mapTo(content, QPoint(0, 8)).y(); }
    QWidget* cover() const { return content->findChild<QWidget*>(QStringLiteral("bannerCover")); }

    QWidget window;
    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
    Banner* banner = nullptr;
    SteadyBannerSlot* slot = nullptr;
    QListWidget* list = nullptr;
    QLabel* label = nullptr;
};

// A banner that came under the pointer lies over the list and the text that follow it. Wherever its lower
// edge falls, the ground under it hides whole each row or line it meets, and the rows' width beside the
// set-in banner too, and no more: nothing is left showing cut at its edges.
TEST_F(SteadyBannerSlotTest, TheBannersGroundHidesWholeEveryRowItLiesOver) {
    ASSERT_EQ(slot->height(), 0);
    const int top = bannerTop();
    ASSERT_GT(row(0).top(), top) << "the list begins under the banner's top";
    struct Case {
        const char* where;
        int edge;   // the first line under the banner
        int ground; // the first line under the ground
    };
    const Case cases[] = {
        {"inside a row", row(2).top() + 7, row(2).bottom() + 1},
        {"between two rows", row(3).top(), row(3).top()},
        {"inside the line of text", inContent(label).top() + 5, inContent(label).bottom() + 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.where);
        showBanner(test.edge - top);
        ASSERT_EQ(slot->height(), 0) << "the column moved under the pointer";
        const QRect placed = inContent(banner);
        ASSERT_EQ(placed.bottom() + 1, test.edge);
        QWidget* ground = cover();
        ASSERT_TRUE(ground && ground->isVisible());
        const QRect expected(QPoint(0, slot->mapTo(content, QPoint(0, 0)).y()),
                             QPoint(content->width() - 1, test.ground - 1));
        EXPECT_EQ(ground->geometry(), expected)
            << "ground " << rectText(ground->geometry()) << ", expected " << rectText(expected);

        // As drawn: the banner on top, and its ground everywhere else in that rectangle.
        const QImage shot = content->grab().toImage();
        EXPECT_EQ(shot.pixelColor(placed.center()), kBannerColour);
        int stray = 0;
        for (int y = expected.top(); y <= expected.bottom(); ++y)
            for (int x = expected.left(); x <= expected.right(); ++x)
                if (!placed.contains(x, y) && shot.pixelColor(x, y) != kGround)
                    ++stray;
        EXPECT_EQ(stray, 0) << "pixels of what lies under the banner show beside or below it";
    }
}

// The list grows under a banner that lies there: its new row, cut by the banner's edge, is hidden whole
// as well.
TEST_F(SteadyBannerSlotTest, TheGroundFollowsWhatChangesUnderTheBanner) {
    const int edge = inContent(list).bottom() + 5; // in the space between the list and the text
    showBanner(edge - bannerTop());
    ASSERT_TRUE(cover() && cover()->isVisible());
    EXPECT_EQ(cover()->geometry().bottom() + 1, edge);

    list->setFixedHeight(9 * 20);
    QTest::qWait(10);
    ASSERT_LT(row(8).top(), edge);
    ASSERT_GT(row(8).bottom(), edge);
    EXPECT_EQ(slot->height(), 0);
    EXPECT_EQ(cover()->geometry().bottom(), row(8).bottom());
}

} // namespace
} // namespace corvane::test
