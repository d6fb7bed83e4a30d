#include "GitPanel/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvane {

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QList<FlowLayout::Row> FlowLayout::computeRows(const QList<QSizeF>& sizes, double maxWidth, double spacing) {
    const double limit = maxWidth > 0 ? maxWidth : 0;
    QList<Row> rows;
    if (sizes.isEmpty())
        return rows;
    Row current;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes.at(i);
        if (limit > 0 && !current.items.isEmpty() && limit < current.width + spacing + size.width()) {
            rows.append(current);
            current = Row{};
        }
        current.height = std::max(current.height, size.height());
        current.width += size.width() + (current.items.isEmpty() ? 0 : spacing);
        current.items.append(Item{i, size});
    }
    rows.append(current);
    return rows;
}

QSizeF FlowLayout::measure(const QList<QSizeF>& sizes, double width, double spacing) {
    const double offered = width > 0 ? width : 0;
    const QList<Row> rows = computeRows(sizes, offered, spacing);
    double widest = 0;
    double height = 0;
    for (const Row& row : rows) {
        widest = std::max(widest, row.width);
        height += row.height;
    }
    if (rows.size() > 1)
        height += spacing * double(rows.size() - 1);
    return {offered > 0 ? offered : widest, height};
}

QList<QPointF> FlowLayout::place(const QList<QSizeF>& sizes, const QRectF& bounds, double spacing) {
    QList<QPointF> origins(sizes.size());
    double y = bounds.top();
    for (const Row& row : computeRows(sizes, bounds.width(), spacing)) {
        double x = bounds.left();
        for (const Item& item : row.items) {
            origins[item.index] = QPointF(x, y + (row.height - item.size.height()) * 0.5);
            x += item.size.width() + spacing;
        }
        y += row.height + spacing;
    }
    return origins;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// A hidden pill takes no room: it is left out of the rows as if it were not there.
QList<QLayoutItem*> FlowLayout::visibleItems() const {
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            items.append(item);
    return items;
}

QList<QSizeF> FlowLayout::visibleSizes() const {
    QList<QSizeF> sizes;
    for (QLayoutItem* item : visibleItems())
        sizes.append(QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // A width of nothing would put every pill on one row, the opposite of what a squeezed pane needs.
    const QSizeF size = measure(visibleSizes(), std::max(inner, 1), m_spacing);
    return int(std::ceil(size.height())) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF size = measure(visibleSizes(), 0, m_spacing);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The narrowest the layout goes is its widest item at that item's own narrowest: below that, wrapping
// no longer helps.
QSize FlowLayout::minimumSize() const {
    const QMargins margins = contentsMargins();
    int widest = 0;
    int tallest = 0;
    for (QLayoutItem* item : visibleItems()) {
        widest = std::max(widest, item->minimumSize().width());
        tallest = std::max(tallest, item->sizeHint().height());
    }
    return QSize(widest, tallest) + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem*> items = visibleItems();
    const QList<QSizeF> sizes = visibleSizes();
    const QList<QPointF> origins = place(sizes, QRectF(inner), m_spacing);
    // The rows are the arithmetic's, but a widget is given no more than the pane's width: a pill wider
    // than the pane cuts its value in the middle rather than reaching past the edge.
    for (int i = 0; i < items.size(); ++i) {
        QSize size = sizes.at(i).toSize();
        size.setWidth(std::max(std::min(size.width(), inner.width()), items.at(i)->minimumSize().width()));
        items.at(i)->setGeometry(
            QRect(QPoint(int(std::lround(origins.at(i).x())), int(std::lround(origins.at(i).y()))), size));
    }
}

} // namespace corvane
