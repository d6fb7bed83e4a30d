/*
 * Holds the outline as a tree of heap items under a root the view never sees, and brings it in
 * line with each list given to setRoots. apply handles one level at a time: it removes rows,
 * checks the order of those left, then walks the new list updating and inserting, and recurses
 * into the rows that stay. Model indexes carry the address of their item, and itemAt and indexOf
 * translate between the two for the other methods.
 */
#include "GitPanel/GitOutlineTreeModel.h"

#include <QSet>

namespace corvane {

// Each item is owned by its parent's vector through a unique_ptr, so its address survives when the
// vector grows or shifts. Indexes and the `parent` pointers of its children rely on that.
struct GitOutlineTreeModel::Item {
    GitOutlineNode node; // children left empty: they live in `children`
    Item* parent = nullptr;
    std::vector<std::unique_ptr<Item>> children;

    // The row is searched for rather than stored, so inserting or removing siblings leaves nothing
    // to renumber.
    int row() const {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return int(i);
        return 0;
    }
};

GitOutlineTreeModel::GitOutlineTreeModel(QObject* parent) : QAbstractItemModel(parent), m_root(new Item) {}

GitOutlineTreeModel::~GitOutlineTreeModel() = default;

std::unique_ptr<GitOutlineTreeModel::Item> GitOutlineTreeModel::makeItem(const GitOutlineNode& node,
                                                                         Item* parent) {
    auto item = std::make_unique<Item>();
    item->node = node;
    item->node.children.clear();
    item->parent = parent;
    for (const GitOutlineNode& child : node.children)
        item->children.push_back(makeItem(child, item.get()));
    return item;
}

// The invalid index stands for the hidden root, so the top-level rows go through the same code as
// any other level.
bool GitOutlineTreeModel::setRoots(const QList<GitOutlineNode>& roots) {
    return apply(m_root.get(), {}, roots);
}

// Ids must be unique among the siblings in `next`, since rows are paired by id alone. The order of
// the steps matters: the insert loop needs the children left over to appear in `next` in the same
// order.
bool GitOutlineTreeModel::apply(Item* parent, const QModelIndex& parentIndex,
                                const QList<GitOutlineNode>& next) {
    bool changed = false;
    auto& children = parent->children;
    QSet<QString> nextIDs;
    for (const GitOutlineNode& node : next)
        nextIDs.insert(node.id);

    // Going from the back keeps the lower row numbers valid, and each run of neighbours goes in
    // one signal. From a, b, c, d to a, d: d stays, then c and b leave together as rows 1 to 2.
    for (int end = int(children.size()) - 1; end >= 0;) {
        if (nextIDs.contains(children[end]->node.id)) {
            --end;
            continue;
        }
        int start = end;
        while (start > 0 && !nextIDs.contains(children[start - 1]->node.id))
            --start;
        beginRemoveRows(parentIndex, start, end);
        children.erase(children.begin() + start, children.begin() + end + 1);
        endRemoveRows();
        changed = true;
        end = start - 1;
    }

    // Survivors in another order: the list is rebuilt rather than shuffled.
    size_t matched = 0;
    bool sameOrder = true;
    QSet<QString> survivors;
    for (const auto& child : children)
        survivors.insert(child->node.id);
    // New ids are skipped and only survivors are compared with the old order. For old a, b and new
    // b, x, a the first survivor b meets a, so the order differs.
    for (const GitOutlineNode& node : next)
        if (survivors.contains(node.id) && children[matched++]->node.id != node.id) {
            sameOrder = false;
            break;
        }
    if (!sameOrder && !children.empty()) {
        beginRemoveRows(parentIndex, 0, int(children.size()) - 1);
        children.clear();
        endRemoveRows();
        changed = true;
    }

    int i = 0;
    while (i < next.size()) {
        if (size_t(i) < children.size() && children[i]->node.id == next.at(i).id) {
            Item* item = children[i].get();
            GitOutlineNode row = next.at(i);
            row.children.clear();
            // Earlier rows already match `next`, so row i is final here and the index can serve
            // both the signal and the recursion.
            const QModelIndex itemIndex = index(i, 0, parentIndex);
            if (!item->node.sameRow(row)) {
                item->node = row;
                emit dataChanged(itemIndex, itemIndex);
                changed = true;
            }
            // The children are visited even when the row itself is unchanged, because sameRow does
            // not look at them.
            changed |= apply(item, itemIndex, next.at(i).children);
            ++i;
            continue;
        }
        int end = i;
        // New rows are gathered up to the next surviving one, or to the end of the list if none is
        // left. From a, d to a, b, c, d: at i = 1 `resume` is d, `end` stops at 3, and rows 1 to 2
        // are inserted.
        const QString resume = size_t(i) < children.size() ? children[i]->node.id : QString();
        while (end < next.size() && (resume.isNull() || next.at(end).id != resume))
            ++end;
        beginInsertRows(parentIndex, i, end - 1);
        // makeItem brings the whole subtree along, so rows below a new one need no insert signal
        // of their own.
        for (int k = i; k < end; ++k)
            children.insert(children.begin() + k, makeItem(next.at(k), parent));
        endInsertRows();
        changed = true;
        i = end;
    }
    return changed;
}

GitOutlineTreeModel::Item* GitOutlineTreeModel::itemAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : m_root.get();
}

QModelIndex GitOutlineTreeModel::indexOf(const Item* item) const {
    if (!item || item == m_root.get())
        return {};
    return createIndex(item->row(), 0, const_cast<Item*>(item));
}

// The pointer leads into the model's own item: it must not be kept across setRoots, which may
// delete the row. The node's `children` list is empty; use rowCount and index to go down.
const GitOutlineNode* GitOutlineTreeModel::nodeAt(const QModelIndex& index) const {
    return index.isValid() ? &itemAt(index)->node : nullptr;
}

// Searches the whole tree with an explicit stack and gives an invalid index when no row has the
// id. The hidden root is skipped, so its empty id cannot match.
QModelIndex GitOutlineTreeModel::indexOfID(const QString& id) const {
    std::vector<const Item*> pending = {m_root.get()};
    while (!pending.empty()) {
        const Item* item = pending.back();
        pending.pop_back();
        if (item != m_root.get() && item->node.id == id)
            return indexOf(item);
        for (const auto& child : item->children)
            pending.push_back(child.get());
    }
    return {};
}

QModelIndex GitOutlineTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Item* item = itemAt(parent);
    if (column != 0 || row < 0 || size_t(row) >= item->children.size())
        return {};
    return createIndex(row, 0, item->children[row].get());
}

QModelIndex GitOutlineTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    // A top-level row has the hidden root as parent, which indexOf turns into the invalid index Qt
    // expects.
    return indexOf(itemAt(child)->parent);
}

int GitOutlineTreeModel::rowCount(const QModelIndex& parent) const {
    return int(itemAt(parent)->children.size());
}

int GitOutlineTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant GitOutlineTreeModel::data(const QModelIndex& index, int role) const {
    const GitOutlineNode* node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->title;
    case Qt::AccessibleTextRole:
        return node->subtitle.isEmpty() ? node->title : node->title + u' ' + node->subtitle;
    default:
        return {};
    }
}

} // namespace corvane
