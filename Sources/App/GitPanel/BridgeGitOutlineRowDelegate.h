#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

namespace corvane {

// Paints the repository outline's rows: header rows with symbol, title, subtitle and count; plain rows
// with a tinted symbol, title and subtitle over the highlight of the current branch or location, and of
// a branch row while hovered or while its popover is open.
class BridgeGitOutlineRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    BridgeGitOutlineRowDelegate(QWidget* view, std::function<QString()> composerID);

    void setHovered(const QModelIndex& index) { m_hovered = index; }
    QPersistentModelIndex hovered() const { return m_hovered; }
    // Whether the row is drawn highlighted now.
    bool isHighlighted(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QWidget* m_view;
    std::function<QString()> m_composerID;
    QPersistentModelIndex m_hovered;
};

} // namespace corvane
