#pragma once

#include "Diff/FileTree.h"

#include <QSet>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace corvane {

// The rows of the project's file tree: changed files carry their status badge and folders count the
// changes below them. A click on a folder folds it, on a file asks for a preview. The tree and its folds
// belong to the owner, which hands in each new tree; the view keeps the folds by id across trees.
class FileTreeView : public QWidget {
    Q_OBJECT
public:
    explicit FileTreeView(QWidget* parent = nullptr);

    // A new tree: folders named in `expandedIDs` open; the current row and the top row stay on the entries
    // they showed, where the new tree still lists them.
    void setItems(QList<BridgeInspectorFileNode> items, const QSet<QString>& expandedIDs);

    const QList<BridgeInspectorFileNode>& items() const { return fileItems; }
    const QSet<QString>& expandedIDs() const { return expandedFileIDs; }
    QTreeWidget* tree() const { return treeWidget; }

signals:
    void previewRequested(const BridgeInspectorFileNode& node);
    // A folder was folded or unfolded, by a click, the keyboard or the tree's own arrow.
    void expansionChanged(const QString& id, bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where the user is in the rows: the current row, the top row and how far it is scrolled past.
    struct Place {
        QString currentKey;
        QString topKey;
        int topOffset = 0;
        int scroll = 0;
    };
    Place place() const;
    void rebuild(const Place& kept);
    void addNode(const BridgeInspectorFileNode& node, QTreeWidgetItem* parent);
    void activate(QTreeWidgetItem* item);
    // A click on its row folds it rather than previewing it.
    static bool foldsOpen(const BridgeInspectorFileNode& node);
    void setExpanded(const BridgeInspectorFileNode& node, bool expanded);
    const BridgeInspectorFileNode* nodeOf(const QTreeWidgetItem* item) const;
    QString rowKey(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemWithKey(const QString& key) const;

    QList<BridgeInspectorFileNode> fileItems;
    QSet<QString> expandedFileIDs;
    QList<const BridgeInspectorFileNode*> nodeOfItem;
    bool rebuilding = false;

    QTreeWidget* treeWidget = nullptr;
};

} // namespace corvane
