#include "Diff/FileTreeView.h"

#include "Diff/GitChangeBadge.h"
#include "Localization/LocalizedText.h"
#include "Process/BackgroundCall.h"
#include "Shell/CorvaneTheme.h"
#include "Shell/SymbolIcons.h"
#include "Shell/Typography.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>

namespace corvane {
namespace {

constexpr int kNodeRole = Qt::UserRole;
constexpr int kStatusRole = Qt::UserRole + 1;
constexpr int kCountRole = Qt::UserRole + 2;

// The row as the tree draws it, with the change's badge or the folder's count at its trailing edge.
class FileRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant status = index.data(kStatusRole);
        const int count = index.data(kCountRole).toInt();
        const QWidget* view = option.widget;
        int reserved = 0;
        if (status.isValid())
            reserved = GitChangeBadge::capsuleSize(gitStatusBadgeLetter(status.toString())).width() + 10;
        else if (count > 0)
            reserved = GitChangeBadge::capsuleSize(QString::number(count)).width() + 10;
        QStyleOptionViewItem shortened = option;
        shortened.rect.setRight(option.rect.right() - reserved);
        QStyledItemDelegate::paint(painter, shortened, index);
        const QPoint rightCentre(option.rect.right() - 10, option.rect.center().y());
        if (status.isValid())
            GitChangeBadge::paint(*painter, rightCentre, status.toString(), view);
        else if (count > 0)
            paintChangeCount(*painter, rightCentre, count, view);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), QFontMetrics(option.font).height() + 8));
        return size;
    }
};

QCoro::Task<QList<BridgeInspectorFileNode>> loadInBackground(std::optional<QString> path) {
    auto task = runInBackground([path = std::move(path)] { return loadFileTree(path); });
    co_return co_await std::move(task);
}

} // namespace

FileTreeView::FileTreeView(QWidget* parent) : QWidget(parent), load(loadInBackground) {
    setObjectName(QStringLiteral("filesTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    auto* title = new QLabel(localizedText(QStringLiteral("inspector.files.tab")), this);
    title->setFont(Typography::font(12, Typography::Weight::bold));
    Typography::setColour(title, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    header->addWidget(title);
    header->addStretch(1);
    refreshButton = new QToolButton(this);
    refreshButton->setObjectName(QStringLiteral("filesRefreshButton"));
    refreshButton->setAutoRaise(true);
    refreshButton->setFixedSize(26, 24);
    refreshButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"),
                                             CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this)));
    refreshButton->setToolTip(localizedText(QStringLiteral("inspector.files.refresh")));
    refreshButton->setAccessibleName(refreshButton->toolTip());
    refreshButton->setEnabled(false);
    connect(refreshButton, &QToolButton::clicked, this, &FileTreeView::refresh);
    header->addWidget(refreshButton);
    layout->addLayout(header);

    auto* body = new QWidget(this);
    stack = new QStackedLayout(body);
    emptyLabel = new QLabel(body);
    emptyLabel->setObjectName(QStringLiteral("filesEmptyState"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    Typography::setColour(emptyLabel, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    stack->addWidget(emptyLabel);
    treeWidget = new QTreeWidget(body);
    treeWidget->setObjectName(QStringLiteral("fileTree"));
    treeWidget->setHeaderHidden(true);
    treeWidget->setColumnCount(1);
    treeWidget->setFrameShape(QFrame::NoFrame);
    treeWidget->setIndentation(14);
    treeWidget->setUniformRowHeights(true);
    treeWidget->setExpandsOnDoubleClick(false);
    treeWidget->setItemDelegate(new FileRowDelegate(treeWidget));
    treeWidget->setAccessibleName(localizedText(QStringLiteral("inspector.files.title")));
    stack->addWidget(treeWidget);
    layout->addWidget(body, 1);

    connect(treeWidget, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { activate(item); });
    treeWidget->installEventFilter(this);
    connect(treeWidget, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        expandedFileIDs.insert(nodeOfItem[item->data(0, kNodeRole).toInt()]->id);
    });
    connect(treeWidget, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        expandedFileIDs.remove(nodeOfItem[item->data(0, kNodeRole).toInt()]->id);
    });
    rebuild();
}

void FileTreeView::setProject(const std::optional<QString>& id, const std::optional<QString>& path) {
    if (id != projectID || path != projectPath)
        expandedFileIDs.clear();
    projectID = id;
    projectPath = path;
    refreshButton->setEnabled(bool(path));
    refresh();
}

void FileTreeView::refresh() {
    const quint64 generation = ++refreshGeneration;
    if (!projectPath) {
        setItems({});
        return;
    }
    const std::optional<QString> id = projectID;
    const std::optional<QString> path = projectPath;
    QPointer<FileTreeView> self(this);
    load(path).then([self, generation, id, path](const QList<BridgeInspectorFileNode>& items) {
        // A newer refresh, or another project, owns the tree now.
        if (!self || self->refreshGeneration != generation || self->projectID != id ||
            self->projectPath != path)
            return;
        self->setItems(items);
    });
}

void FileTreeView::setItems(QList<BridgeInspectorFileNode> items) {
    fileItems = std::move(items);
    rebuild();
    emit itemsChanged();
}

void FileTreeView::rebuild() {
    const int scroll = treeWidget->verticalScrollBar()->value();
    treeWidget->clear();
    nodeOfItem.clear();
    if (!projectPath || fileItems.isEmpty()) {
        emptyLabel->setText(localizedText(projectPath ? QStringLiteral("inspector.files.empty")
                                                      : QStringLiteral("inspector.noProjectDetail")));
        stack->setCurrentWidget(emptyLabel);
        return;
    }
    const QSet<QString> expanded = expandedFileIDs;
    for (const BridgeInspectorFileNode& node : fileItems)
        addNode(node, nullptr);
    expandedFileIDs = expanded;
    stack->setCurrentWidget(treeWidget);
    treeWidget->verticalScrollBar()->setValue(scroll);
}

void FileTreeView::addNode(const BridgeInspectorFileNode& node, QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treeWidget);
    item->setText(0, node.name);
    item->setData(0, Qt::AccessibleTextRole, node.relativePath);
    item->setIcon(0, node.isDirectory
                         ? SymbolIcons::icon(QStringLiteral("folder"),
                                             CorvaneTheme::color(CorvaneTheme::Colour::accent, this))
                         : SymbolIcons::icon(QStringLiteral("doc.text"),
                                             CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this)));
    item->setData(0, kNodeRole, int(nodeOfItem.size()));
    nodeOfItem.append(&node);
    if (node.change)
        item->setData(0, kStatusRole, node.change->status);
    else if (node.changedDescendantCount > 0)
        item->setData(0, kCountRole, node.changedDescendantCount);
    if (node.children) {
        for (const BridgeInspectorFileNode& child : *node.children)
            addNode(child, item);
    }
    if (node.isDirectory && expandedFileIDs.contains(node.id))
        item->setExpanded(true);
}

bool FileTreeView::eventFilter(QObject* watched, QEvent* event) {
    // Return, Enter and Space act on the current row as a click does.
    if (watched == treeWidget && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
            treeWidget->currentItem()) {
            activate(treeWidget->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FileTreeView::activate(QTreeWidgetItem* item) {
    const BridgeInspectorFileNode* node = nodeOfItem.value(item->data(0, kNodeRole).toInt());
    if (!node)
        return;
    if (node->isDirectory) {
        if (expandedFileIDs.contains(node->id))
            expandedFileIDs.remove(node->id);
        else
            expandedFileIDs.insert(node->id);
        item->setExpanded(expandedFileIDs.contains(node->id));
        return;
    }
    emit previewRequested(*node);
}

} // namespace corvane
