#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>

namespace corvane {

// Lines its items up from left to right and wraps them onto a new row when the next one no longer fits
// the width. Items keep their ideal size (a wide one keeps its width and may reach past the edge), and
// items shorter than their row are centred in it. The height follows the width, so a narrow pane grows a
// row instead of cutting pills off.
class FlowLayout : public QLayout {
public:
    struct Item {
        int index = 0;
        QSizeF size;
    };
    struct Row {
        QList<Item> items;
        double width = 0;
        double height = 0;
    };

    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The row computation of both passes; a width of 0 or less puts every item on one row.
    static QList<Row> computeRows(const QList<QSizeF>& sizes, double maxWidth, double spacing);
    // The size the items need when offered `width` (0 or less: open). A positive width comes back as is.
    static QSizeF measure(const QList<QSizeF>& sizes, double width, double spacing);
    // Where each item's top-left corner goes inside `bounds`, in item order.
    static QList<QPointF> place(const QList<QSizeF>& sizes, const QRectF& bounds, double spacing);

    double flowSpacing() const { return m_spacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> visibleSizes() const;
    QList<QLayoutItem*> visibleItems() const;

    double m_spacing;
    QList<QLayoutItem*> m_items;
};

} // namespace corvane
