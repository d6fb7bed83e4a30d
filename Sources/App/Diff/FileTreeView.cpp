#include "Diff/FileTreeView.h"

#include "Diff/GitChangeBadge.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Localization/LocalizedText.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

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
        // Rows are buttons, not a selection: the keyboard's current row is outlined and tinted.
        QStyleOptionViewItem shortened = option;
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            CorvaneTheme::paintKeyboardRow(*painter, QRectF(option.rect).adjusted(0, 1, -2, -1), view);
            shortened.state &= ~QStyle::State_HasFocus;
        }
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

} // namespace

FileTreeView::FileTreeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fileTreeView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    treeWidget = new QTreeWidget(this);
    treeWidget->setObjectName(QStringLiteral("fileTree"));
    treeWidget->setHeaderHidden(true);
    treeWidget->setColumnCount(1);
    treeWidget->setFrameShape(QFrame::NoFrame);
    treeWidget->setIndentation(14);
    treeWidget->setUniformRowHeights(true);
    treeWidget->setExpandsOnDoubleClick(false);
    treeWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    treeWidget->setItemDelegate(new FileRowDelegate(treeWidget));
    treeWidget->setSelectionMode(QAbstractItemView::NoSelection);
    // The rows lie on the pane's own surface.
    treeWidget->viewport()->setAutoFillBackground(false);
    treeWidget->setAccessibleName(localizedText(QStringLiteral("inspector.files.title")));
    layout->addWidget(treeWidget);

    connect(treeWidget, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { activate(item); });
    // The second press of a double click is no click, and it lands on the tree once the first has opened
    // the file's window, handing the pane's window the keyboard back: the file is asked for again, which
    // brings its window forward. A folder stays as the first click left it.
    connect(treeWidget, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (const BridgeInspectorFileNode* node = nodeOf(item); node && !foldsOpen(*node))
            emit previewRequested(*node);
    });
    treeWidget->installEventFilter(this);
    // The tree's own arrow and the arrow keys fold too; the owner hears of it like of a click.
    connect(treeWidget, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (const BridgeInspectorFileNode* node = nodeOf(item); node && !rebuilding)
            setExpanded(*node, true);
    });
    connect(treeWidget, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (const BridgeInspectorFileNode* node = nodeOf(item); node && !rebuilding)
            setExpanded(*node, false);
    });
}

void FileTreeView::setItems(QList<BridgeInspectorFileNode> items, const QSet<QString>& expandedIDs) {
    // Read while the rows still point into the tree they show.
    const Place kept = place();
    fileItems = std::move(items);
    expandedFileIDs = expandedIDs;
    rebuild(kept);
}

// A row of one tree and the row of the next tree that stands for the same entry. A folder and the leaf of
// its own change share one id, not one name.
QString FileTreeView::rowKey(const QTreeWidgetItem* item) const {
    const BridgeInspectorFileNode* node = nodeOf(item);
    return node ? node->id + QChar(0) + node->name : QString();
}

QTreeWidgetItem* FileTreeView::itemWithKey(const QString& key) const {
    if (key.isEmpty())
        return nullptr;
    for (QTreeWidgetItemIterator it(treeWidget); *it; ++it)
        if (rowKey(*it) == key)
            return *it;
    return nullptr;
}

FileTreeView::Place FileTreeView::place() const {
    Place kept;
    kept.scroll = treeWidget->verticalScrollBar()->value();
    kept.currentKey = rowKey(treeWidget->currentItem());
    if (QTreeWidgetItem* top = treeWidget->itemAt(QPoint(1, 1))) {
        kept.topKey = rowKey(top);
        kept.topOffset = -treeWidget->visualItemRect(top).top();
    }
    return kept;
}

// The rows are made again, and the current row and the top row stay the entries they were: a new file
// above them, or a new badge, must not move the user's place.
void FileTreeView::rebuild(const Place& kept) {
    QScrollBar* scrollBar = treeWidget->verticalScrollBar();
    rebuilding = true;
    treeWidget->clear();
    nodeOfItem.clear();
    for (const BridgeInspectorFileNode& node : fileItems)
        addNode(node, nullptr);
    if (QTreeWidgetItem* current = itemWithKey(kept.currentKey))
        treeWidget->setCurrentItem(current);
    rebuilding = false;
    if (QTreeWidgetItem* top = itemWithKey(kept.topKey)) {
        treeWidget->scrollToItem(top, QAbstractItemView::PositionAtTop);
        if (treeWidget->verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
            scrollBar->setValue(scrollBar->value() + kept.topOffset);
    } else {
        scrollBar->setValue(kept.scroll);
    }
}

void FileTreeView::addNode(const BridgeInspectorFileNode& node, QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treeWidget);
    item->setText(0, node.name);
    item->setData(0, Qt::AccessibleTextRole, node.relativePath);
    if (node.unreadableName) {
        item->setIcon(0, SymbolIcons::icon(QStringLiteral("exclamationmark.triangle"),
                                           CorvaneTheme::color(CorvaneTheme::Colour::warning, this)));
        item->setToolTip(0, unreadableNameNote(node.unreadableFolderName()));
        item->setData(0, Qt::AccessibleDescriptionRole, unreadableNameNote(node.unreadableFolderName()));
    } else {
        item->setIcon(0, node.isDirectory
                             ? SymbolIcons::icon(QStringLiteral("folder"),
                                                 CorvaneTheme::color(CorvaneTheme::Colour::accent, this))
                             : SymbolIcons::icon(QStringLiteral("doc.text"),
                                                 CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this)));
    }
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

const BridgeInspectorFileNode* FileTreeView::nodeOf(const QTreeWidgetItem* item) const {
    return item ? nodeOfItem.value(item->data(0, kNodeRole).toInt()) : nullptr;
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

void FileTreeView::changeEvent(QEvent* event) {
    // The symbols are drawn in the palette's ink: a new palette draws them again.
    if (event->type() == QEvent::PaletteChange)
        rebuild(place());
    QWidget::changeEvent(event);
}

void FileTreeView::activate(QTreeWidgetItem* item) {
    const BridgeInspectorFileNode* node = nodeOf(item);
    if (!node)
        return;
    if (foldsOpen(*node)) {
        // An empty folder has no row to show, yet its fold is kept like any other's.
        const bool expand = !expandedFileIDs.contains(node->id);
        setExpanded(*node, expand);
        item->setExpanded(expand);
        return;
    }
    emit previewRequested(*node);
}

// A folder whose name is not UTF-8 has nothing to unfold: its preview says why.
bool FileTreeView::foldsOpen(const BridgeInspectorFileNode& node) {
    return node.isDirectory && !node.unreadableName;
}

void FileTreeView::setExpanded(const BridgeInspectorFileNode& node, bool expanded) {
    if (expandedFileIDs.contains(node.id) == expanded)
        return;
    if (expanded)
        expandedFileIDs.insert(node.id);
    else
        expandedFileIDs.remove(node.id);
    emit expansionChanged(node.id, expanded);
}

} // namespace corvane
