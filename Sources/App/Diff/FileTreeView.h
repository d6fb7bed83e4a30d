#pragma once

#include "Diff/FileTree.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvane {

// The inspector's files tab: the project folder as a tree whose changed files carry their status badge and
// whose folders count the changes below them. A click on a folder folds it, on a file asks for a preview.
// Only the newest refresh for the current project reaches the tree.
class FileTreeView : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QList<BridgeInspectorFileNode>>(std::optional<QString> path)>;

    explicit FileTreeView(QWidget* parent = nullptr);

    // A project change clears the folds; without a project the tree is empty.
    void setProject(const std::optional<QString>& projectID, const std::optional<QString>& path);
    void refresh();
    void setLoader(Loader loader) { load = std::move(loader); }

    const QList<BridgeInspectorFileNode>& items() const { return fileItems; }
    const QSet<QString>& expandedIDs() const { return expandedFileIDs; }
    QTreeWidget* tree() const { return treeWidget; }

signals:
    void previewRequested(const BridgeInspectorFileNode& node);
    void itemsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setItems(QList<BridgeInspectorFileNode> items);
    void rebuild();
    void addNode(const BridgeInspectorFileNode& node, QTreeWidgetItem* parent);
    void activate(QTreeWidgetItem* item);

    std::optional<QString> projectID;
    std::optional<QString> projectPath;
    QList<BridgeInspectorFileNode> fileItems;
    QSet<QString> expandedFileIDs;
    QList<const BridgeInspectorFileNode*> nodeOfItem;
    quint64 refreshGeneration = 0;
    Loader load;

    QToolButton* refreshButton = nullptr;
    QStackedLayout* stack = nullptr;
    QLabel* emptyLabel = nullptr;
    QTreeWidget* treeWidget = nullptr;
};

} // namespace corvane
