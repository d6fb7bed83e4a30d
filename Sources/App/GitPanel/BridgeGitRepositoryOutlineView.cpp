/*
 * Shows a repository snapshot as a tree and sends what the user picks in a row's context menu to
 * the callbacks it was built with. A snapshot goes into the model, and the rows the model inserts
 * come back through a signal that opens the groups meant to start open. A right click finds the
 * node under the pointer, builds a menu from that node's record and dispatches the chosen entry by
 * its action name. Creating a branch goes through a popover instead, which asks for the running
 * flag when it needs it and whose branch id the row delegate uses for highlighting.
 */
#include "GitPanel/BridgeGitRepositoryOutlineView.h"

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/BridgeGitOutlineRowDelegate.h"
#include "GitPanel/GitOutlineTreeModel.h"
#include "GitPanel/OutlineRowHover.h"
#include "Kit/PopupPlacement.h"
#include "Localization/LocalizedText.h"

#include <QMenu>
#include <QMouseEvent>

namespace corvane {

BridgeGitRepositoryOutlineView::BridgeGitRepositoryOutlineView(BridgeGitRepositoryOutlineActions actions,
                                                               QWidget* parent)
    : QTreeView(parent), m_actions(std::move(actions)), m_model(new GitOutlineTreeModel(this)) {
    setObjectName(QStringLiteral("gitRepositoryOutline"));
    setAccessibleName(localizedText(QStringLiteral("inspector.git.navigator.repositories")));
    setModel(m_model);
    // The delegate gets a function, not an id, so it learns of whichever popover is open at the
    // moment it asks.
    setItemDelegate(new BridgeGitOutlineRowDelegate(this, [this] { return composerBranchID(); }));
    setHeaderHidden(true);
    setIndentation(16);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);

    // Connected after setModel, so the tree view's own slot for this signal has already taken in
    // the rows when they are expanded.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            &BridgeGitRepositoryOutlineView::expandInitiallyOpen);
    // A scroll area reports this position in viewport coordinates, which is what indexAt expects
    // and why the viewport does the mapping to the screen.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = buildContextMenu(indexAt(position)))
            menu->popup(viewport()->mapToGlobal(position));
    });
}

void BridgeGitRepositoryOutlineView::setSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    m_model->setRoots({repositoryOutline(snapshot)});
}

void BridgeGitRepositoryOutlineView::setRunning(bool running) {
    if (running == m_running)
        return;
    // Stored before the popover is refreshed, because its binding reads this member. A menu that
    // is already open keeps the enabling it was built with.
    m_running = running;
    if (m_popover)
        m_popover->refreshEnabling();
}

QModelIndex BridgeGitRepositoryOutlineView::indexOfID(const QString& id) const {
    return m_model->indexOfID(id);
}

QString BridgeGitRepositoryOutlineView::composerBranchID() const {
    // The stored id is not cleared when the popover goes; the guarded pointer turning null is what
    // ends the highlight.
    return m_popover ? m_popoverBranchID : QString();
}

// Groups open as the outline first shows them; afterwards only the user opens and closes them.
void BridgeGitRepositoryOutlineView::expandInitiallyOpen(const QModelIndex& parent, int first, int last) {
    // Both ends of the range are included, as rowsInserted reports them.
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        const GitOutlineNode* node = m_model->nodeAt(index);
        if (!node || node->kind != GitOutlineNode::Kind::header)
            continue;
        if (node->initiallyOpen)
            expand(index);
        // Children are visited even below a header that stays closed, so an inner group is already
        // open when the user opens the outer one.
        if (const int count = m_model->rowCount(index); count > 0)
            expandInitiallyOpen(index, 0, count - 1);
    }
}

QMenu* BridgeGitRepositoryOutlineView::buildContextMenu(const QModelIndex& index) {
    const GitOutlineNode* node = m_model->nodeAt(index);
    if (!node)
        return nullptr;
    QList<GitMenuEntry> entries;
    if (const auto* branch = std::get_if<BridgeGitBranch>(&node->record))
        entries = branchMenuEntries(*branch, m_running);
    else if (const auto* location = std::get_if<BridgeGitRecentLocation>(&node->record))
        entries = recentLocationMenuEntries(*location, m_running);
    else
        return nullptr;

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gitOutlineMenu"));
    // A menu that is shown deletes itself on closing; one that is never shown goes with the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copied out of the node, since a new snapshot may change the model while the menu is still
    // open.
    const auto record = node->record;
    for (const GitMenuEntry& entry : entries) {
        if (entry.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(entry.text);
        action->setObjectName(entry.action);
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, [this, record, name = entry.action] {
            // The entry's name is not looked at for a recent location: whatever was chosen checks
            // it out.
            if (const auto* location = std::get_if<BridgeGitRecentLocation>(&record)) {
                if (m_actions.checkoutRecentLocation)
                    m_actions.checkoutRecentLocation(*location);
                return;
            }
            const auto& branch = std::get<BridgeGitBranch>(record);
            if (name == QLatin1String("createBranch")) {
                openNewBranchPopover(branch);
                return;
            }
            // The last case takes every name not matched before it, so a new branch entry needs
            // its own case here.
            const std::function<void(const BridgeGitBranch&)>* target =
                name == QLatin1String("checkout")    ? &m_actions.checkout
                : name == QLatin1String("mergeFrom") ? &m_actions.mergeFrom
                : name == QLatin1String("mergeTo")   ? &m_actions.mergeTo
                                                     : &m_actions.deleteBranch;
            // Callbacks may be left unset, and calling an empty std::function would throw.
            if (*target)
                (*target)(branch);
        });
    }
    return menu;
}

void BridgeGitRepositoryOutlineView::openNewBranchPopover(const BridgeGitBranch& branch) {
    // The name is kept outside this view, so one typed for another branch would otherwise show up
    // in the new popover.
    if (m_actions.writeNewBranchName)
        m_actions.writeNewBranchName(QString());
    if (m_popover)
        m_popover->close();
    BridgeGitNewBranchPopover::Binding binding{m_actions.readNewBranchName, m_actions.writeNewBranchName,
                                               [this] { return m_running; },
                                               [this, branch] {
                                                   if (m_actions.createBranchFrom)
                                                       m_actions.createBranchFrom(branch);
                                               }};
    m_popover = BridgeGitNewBranchPopover::forBranch(branch, std::move(binding), this);
    m_popover->setRefNameCheck(QStringLiteral("inspector.git.branch.create.invalidName"));
    m_popoverBranchID = branch.id();
    // The guarded pointer is already null when destroyed is emitted, so this repaint drops the
    // row's highlight.
    connect(m_popover, &QObject::destroyed, viewport(), [this] { viewport()->update(); });
    const QModelIndex index = m_model->indexOfID(branch.id());
    // The branch may have left the model while its menu was open; the popover is then placed
    // against the whole viewport.
    const QRect row = index.isValid() ? visualRect(index) : viewport()->rect();
    // Over the row's end, or its start when the screen has no room at the end.
    placePopup(m_popover, viewport(), {PopupSide::trailing, PopupAlignment::start, -8}, row);
    m_popover->show();
    viewport()->update();
}

void BridgeGitRepositoryOutlineView::mouseMoveEvent(QMouseEvent* event) {
    // The cast relies on the delegate set in the constructor; another kind of delegate must not be
    // installed.
    moveHoveredRow(*this, *static_cast<BridgeGitOutlineRowDelegate*>(itemDelegate()),
                   indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void BridgeGitRepositoryOutlineView::leaveEvent(QEvent* event) {
    moveHoveredRow(*this, *static_cast<BridgeGitOutlineRowDelegate*>(itemDelegate()), QModelIndex());
    QTreeView::leaveEvent(event);
}

} // namespace corvane
