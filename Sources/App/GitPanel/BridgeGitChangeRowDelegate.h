#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace corvane {

// Paints the outline's rows: headers with symbol, title and count; change rows with the kind symbol,
// name, folder and status badge over the selection and hover fills.
class BridgeGitChangeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BridgeGitChangeRowDelegate(QWidget* view);

    void setHovered(const QModelIndex& index);
    QPersistentModelIndex hovered() const { return m_hovered; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QWidget* m_view;
    QPersistentModelIndex m_hovered;
};

} // namespace corvane
