/*
 * Checks a layout that fills rows from the left and wraps. The static functions come first, fed
 * with plain sizes: computeRows splits the items, measure gives the space they take and place
 * gives their origins. The last test runs the same rules through real child widgets, where the
 * height depends on the width. The spacing is 4 throughout, between items and between rows alike.
 */
#include "GitPanel/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

QList<QSizeF> widths(std::initializer_list<double> list, double height = 10) {
    QList<QSizeF> sizes;
    for (const double width : list)
        sizes.append(QSizeF(width, height));
    return sizes;
}

// Keeps only which item landed in which row, so that the table can state the wrapping as lists of
// indices.
QList<QList<int>> rowIndices(const QList<FlowLayout::Row>& rows) {
    QList<QList<int>> result;
    for (const FlowLayout::Row& row : rows) {
        QList<int> indices;
        for (const FlowLayout::Item& item : row.items)
            indices.append(item.index);
        result.append(indices);
    }
    return result;
}

TEST(FlowLayout, WrapsWhenTheNextItemWouldPassTheLimit) {
    struct Case {
        const char* name;
        QList<QSizeF> sizes;
        double width;
        QList<QList<int>> rows;
        QSizeF measured;
    };
    // 40 + 4 + 40 is exactly 84, so two items share a row and the third, which would reach 128,
    // wraps; two rows measure 10 + 4 + 10 = 24. With a positive limit the measured width is the
    // limit itself, even when an item is wider; with zero or less it is the width of the content.
    const QList<Case> cases = {
        {"nothing", {}, 84, {}, {84, 0}},
        {"nothing, open width", {}, 0, {}, {0, 0}},
        {"ending exactly at the limit stays", widths({40, 40, 40}), 84, {{0, 1}, {2}}, {84, 24}},
        {"open width keeps one row", widths({40, 40, 40}), 0, {{0, 1, 2}}, {128, 10}},
        {"negative width keeps one row", widths({40, 40, 40}), -5, {{0, 1, 2}}, {128, 10}},
        {"a first item wider than the limit keeps its row", widths({200}), 100, {{0}}, {100, 10}},
        {"a wide item after others goes alone", widths({30, 90, 30}), 100, {{0}, {1}, {2}}, {100, 38}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowIndices(FlowLayout::computeRows(c.sizes, c.width, 4)), c.rows) << c.name;
        EXPECT_EQ(FlowLayout::measure(c.sizes, c.width, 4), c.measured) << c.name;
    }
}

TEST(FlowLayout, PlacesRowsFromTheLeftAndCentresShortItems) {
    const QList<QSizeF> sizes = {{30, 20}, {30, 14}, {60, 10}};
    const QList<QPointF> origins = FlowLayout::place(sizes, QRectF(5, 7, 70, 100), 4);
    // 30 + 4 + 30 fits into 70 and the 60 wraps. The first row is 20 high, so the item of 14 drops
    // by 3 to y 10, and the next row starts at 7 + 20 + 4 = 31.
    EXPECT_EQ(origins, (QList<QPointF>{{5, 7}, {39, 10}, {5, 31}}));
    EXPECT_TRUE(FlowLayout::place({}, QRectF(0, 0, 10, 10), 4).isEmpty());
}

TEST(FlowLayout, AWidgetsHeightFollowsItsWidth) {
    QWidget host;
    auto* layout = new FlowLayout(4, &host);
    QList<QWidget*> children;
    for (int i = 0; i < 3; ++i) {
        auto* child = new QWidget(&host);
        child->setFixedSize(40, 10);
        layout->addWidget(child);
        children.append(child);
    }
    EXPECT_TRUE(host.hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(84), 24);
    EXPECT_EQ(layout->heightForWidth(200), 10);
    // The host is not shown here, so the test hands the layout its rectangle directly instead of
    // waiting for a resize.
    layout->setGeometry(QRect(0, 0, 84, 24));
    EXPECT_EQ(children.at(1)->geometry(), QRect(44, 0, 40, 10));
    EXPECT_EQ(children.at(2)->geometry(), QRect(0, 14, 40, 10));

    // A hidden item takes no room.
    children.at(0)->hide();
    // The two that remain need 40 + 4 + 40 = 84, so they fit in one row.
    EXPECT_EQ(layout->heightForWidth(84), 10);
}

} // namespace
} // namespace corvane::test
