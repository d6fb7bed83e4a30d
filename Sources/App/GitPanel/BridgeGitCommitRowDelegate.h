#pragma once

#include <QStyledItemDelegate>

namespace corvane {

class BridgeGitCommitListModel;

// Paints one commit row: its slice of the graph (the band entering from the row above, its own band and
// dot), then the subject, short id, author line and chips beside it. Every row is exactly 76 pixels and
// clips what does not fit, so rows and graph share one grid however long a subject or how many chips.
class BridgeGitCommitRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    BridgeGitCommitRowDelegate(const BridgeGitCommitListModel* model, QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // "Author · date" under a commit's subject.
    static QString authorLine(const struct BridgeGitCommit& commit);

private:
    const BridgeGitCommitListModel* m_model;
    QWidget* m_view;
};

} // namespace corvane
