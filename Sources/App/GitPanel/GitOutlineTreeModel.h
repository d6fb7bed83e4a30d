#pragma once

#include "GitPanel/GitOutlineNode.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace corvane {

// A tree of outline rows applied in place by id: a new tree removes the rows that went, inserts the rows
// that came and updates the rest, so the view keeps its open groups, hover and scroll position; an
// unchanged tree emits nothing.
class GitOutlineTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        NodeRole = Qt::UserRole + 1, // the row's GitOutlineNode, without its children
    };

    explicit GitOutlineTreeModel(QObject* parent = nullptr);
    ~GitOutlineTreeModel() override;

    // Returns whether anything changed.
    bool setRoots(const QList<GitOutlineNode>& roots);
    const GitOutlineNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOfID(const QString& id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Item;
    bool apply(Item* parent, const QModelIndex& parentIndex, const QList<GitOutlineNode>& next);
    static std::unique_ptr<Item> makeItem(const GitOutlineNode& node, Item* parent);
    Item* itemAt(const QModelIndex& index) const;
    QModelIndex indexOf(const Item* item) const;

    std::unique_ptr<Item> m_root;
};

} // namespace corvane
