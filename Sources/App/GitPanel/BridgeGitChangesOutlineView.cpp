/*
 * Shows the changes model as a tree and turns clicks, double clicks and menu entries into calls on
 * the actions it was given. Snapshots go to the model first; when that reports a change, the
 * section and clean rows are hidden or shown to match. The view has no selection of its own: a
 * click only calls select, and the highlighted rows are those last passed to setSelectedChangeIDs.
 * Which sections are open is remembered in m_sectionOpen, apart from the tree's own state, so that
 * it outlasts an empty section.
 */
#include "GitPanel/BridgeGitChangesOutlineView.h"

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitChangeRowDelegate.h"
#include "GitPanel/BridgeGitChangesModel.h"
#include "GitPanel/GitPanelRules.h"
#include "GitPanel/OutlineRowHover.h"
#include "Localization/LocalizedText.h"

#include <QMenu>
#include <QMouseEvent>

namespace corvane {

// Any action may be left unset, as each is tested before it is called.
BridgeGitChangesOutlineView::BridgeGitChangesOutlineView(BridgeGitChangesOutlineActions actions,
                                                         QWidget* parent)
    : QTreeView(parent), m_actions(std::move(actions)), m_model(new BridgeGitChangesModel(this)) {
    setObjectName(QStringLiteral("gitChangesOutline"));
    setAccessibleName(localizedText(QStringLiteral("inspector.git.uncommittedChanges")));
    setModel(m_model);
    // A view does not take ownership of its delegate, so the parent passed here is what frees it.
    // The hover handlers cast itemDelegate() to this type and rely on it staying in place.
    setItemDelegate(new BridgeGitChangeRowDelegate(this));
    setHeaderHidden(true);
    setIndentation(16);
    setUniformRowHeights(false);
    // Selection is painted from the model's SelectedRole, so Qt's own selection is turned off to
    // keep a second one from arising.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // A double click means preview here; otherwise one on a header would also fold or unfold it.
    setExpandsOnDoubleClick(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);
    // Sections that have no rows yet are opened by the rowsInserted handler below once their first
    // rows arrive.
    expandAll();
    updateVisibility();

    // changeAt gives nothing for headers and the clean text, so clicks on those select nothing.
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (const auto change = m_model->changeAt(index); change && m_actions.select)
            m_actions.select(*change);
    });
    // The position is in viewport coordinates, which suits indexAt and is why the viewport maps it
    // to the screen. popup returns at once, and the menu deletes itself when it closes.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = buildContextMenu(indexAt(position)))
            menu->popup(viewport()->mapToGlobal(position));
    });
    // The open state of a section is the user's: a section that empties and fills again comes back as it
    // was left, open at first.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // The row check leaves out the clean row, whose number 2 would lie past the two entries of
        // m_sectionOpen.
        if (index.parent() == m_model->groupIndex() && index.row() < BridgeGitChangesModel::sectionCount)
            m_sectionOpen[index.row()] = false;
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (index.parent() == m_model->groupIndex() && index.row() < BridgeGitChangesModel::sectionCount)
            m_sectionOpen[index.row()] = true;
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // A section the user closed stays closed when rows arrive, because its entry in
        // m_sectionOpen is false.
        if (parent.parent() == m_model->groupIndex() && parent.row() < BridgeGitChangesModel::sectionCount &&
            m_sectionOpen[parent.row()] && !isExpanded(parent))
            expand(parent);
    });
}

void BridgeGitChangesOutlineView::setSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    // The model must hold the new lists first, since updateVisibility reads them back from it.
    if (m_model->setSnapshot(snapshot))
        updateVisibility();
}

void BridgeGitChangesOutlineView::setSelectedChangeIDs(const QSet<BridgeGitChangeID>& ids) {
    m_model->setSelectedChangeIDs(ids);
}

// A section shows only with rows; the clean text only when nothing at all changed.
void BridgeGitChangesOutlineView::updateVisibility() {
    // The rows under the group are fixed, as the model inserts and removes rows only below the
    // sections. A section's number is therefore also its row here.
    const QModelIndex group = m_model->groupIndex();
    for (int section = 0; section < BridgeGitChangesModel::sectionCount; ++section) {
        const bool hidden = m_model->sectionChanges(section).isEmpty();
        // Compared first because setRowHidden makes the tree lay itself out again, which is wasted
        // when the state stays the same.
        if (isRowHidden(section, group) != hidden)
            setRowHidden(section, group, hidden);
    }
    const bool cleanHidden = m_model->hasFileChanges();
    if (isRowHidden(BridgeGitChangesModel::sectionCount, group) != cleanHidden)
        setRowHidden(BridgeGitChangesModel::sectionCount, group, cleanHidden);
}

// Searches both sections in order and gives an invalid index when the id has no row, for instance
// after the change has gone.
QModelIndex BridgeGitChangesOutlineView::indexOfChange(const QString& changeID) const {
    for (int section = 0; section < BridgeGitChangesModel::sectionCount; ++section) {
        const auto& changes = m_model->sectionChanges(section);
        for (qsizetype row = 0; row < changes.size(); ++row)
            if (changes.at(row).id() == changeID)
                return m_model->index(int(row), 0, m_model->sectionIndex(section));
    }
    return {};
}

// Gives null for headers, the clean text and empty space, so no menu opens there.
QMenu* BridgeGitChangesOutlineView::buildContextMenu(const QModelIndex& index) {
    const auto change = m_model->changeAt(index);
    if (!change)
        return nullptr;
    // Asked once: every entry acts on this list even if the selection moves while the menu is open.
    const QList<BridgeGitScopedChange> targets =
        m_actions.contextChanges ? m_actions.contextChanges(*change) : QList<BridgeGitScopedChange>{*change};
    // Worked out from the whole target list and not just the clicked row, because each entry acts
    // on all of them.
    const GitChangeMenuState state = gitChangeMenuState(targets);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gitChangeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char* key, const char* name, bool enabled,
                         const std::function<void(const QList<BridgeGitScopedChange>&)>& action) {
        QAction* entry = menu->addAction(localizedText(QString::fromLatin1(key)));
        entry->setObjectName(QString::fromLatin1(name));
        entry->setEnabled(enabled);
        // Runs after this function has returned, so the action and targets are captured by value,
        // while `add` itself can capture by reference.
        connect(entry, &QAction::triggered, this, [action, targets] {
            if (action)
                action(targets);
        });
    };
    add("inspector.git.action.previewDiff", "previewDiff", state.preview, m_actions.preview);
    menu->addSeparator();
    add("inspector.git.action.stage", "stage", state.stage, m_actions.stage);
    add("inspector.git.action.unstage", "unstage", state.unstage, m_actions.unstage);
    // The merge tool entry is left out when it does not apply, whereas stage, unstage, discard and
    // preview stay in place and are greyed.
    if (state.mergeToolShown)
        add("inspector.git.action.openMergeTool", "openMergeTool", true, m_actions.openMergeTool);
    add("inspector.git.action.open", "open", true, m_actions.open);
    add("inspector.git.action.reveal", "reveal", true, m_actions.reveal);
    menu->addSeparator();
    add("inspector.git.action.discard", "discard", state.discard, m_actions.discard);
    return menu;
}

// The clicks of a double click have selected the row already; the second one also previews it alone.
void BridgeGitChangesOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    // Qt sends double clicks of the other buttons here too, and those must not open a preview.
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto change = m_model->changeAt(indexAt(event->position().toPoint()));
        change && m_actions.preview)
        m_actions.preview({*change});
}

void BridgeGitChangesOutlineView::mouseMoveEvent(QMouseEvent* event) {
    moveHoveredRow(*this, *static_cast<BridgeGitChangeRowDelegate*>(itemDelegate()),
                   indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void BridgeGitChangesOutlineView::leaveEvent(QEvent* event) {
    // The invalid index says that no row is under the pointer now; otherwise the last one would
    // keep its hover fill.
    moveHoveredRow(*this, *static_cast<BridgeGitChangeRowDelegate*>(itemDelegate()), QModelIndex());
    QTreeView::leaveEvent(event);
}

} // namespace corvane
