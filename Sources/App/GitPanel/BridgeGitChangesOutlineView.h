#pragma once

#include "Git/BridgeGitFileChange.h"

#include <QTreeView>

#include <functional>

class QMenu;

namespace corvane {

class BridgeGitChangesModel;
struct BridgeGitRepositorySnapshot;

// What the changes outline hands on: every action is the inspector's, the outline only reports.
struct BridgeGitChangesOutlineActions {
    using ChangeList = QList<BridgeGitScopedChange>;
    // The changes a menu opened on `change` acts on; asked once per menu.
    std::function<ChangeList(const BridgeGitScopedChange&)> contextChanges;
    std::function<void(const ChangeList&)> stage;
    std::function<void(const ChangeList&)> unstage;
    std::function<void(const ChangeList&)> discard;
    std::function<void(const ChangeList&)> openMergeTool;
    std::function<void(const ChangeList&)> open;
    std::function<void(const ChangeList&)> reveal;
    std::function<void(const ChangeList&)> preview;
    std::function<void(const BridgeGitScopedChange&)> select;
};

// The changes navigator: the uncommitted group with its staged and working-tree sections, one row per
// side of each changed file. Rows are painted by a delegate; only those in view are drawn.
class BridgeGitChangesOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit BridgeGitChangesOutlineView(BridgeGitChangesOutlineActions actions, QWidget* parent = nullptr);

    void setSnapshot(const BridgeGitRepositorySnapshot& snapshot);
    void setSelectedChangeIDs(const QSet<BridgeGitChangeID>& ids);
    BridgeGitChangesModel* changesModel() const { return m_model; }
    // The row of `change`'s id, for tests and accessibility.
    QModelIndex indexOfChange(const QString& changeID) const;
    // The context menu of a change row, built with the targets asked for once; the caller shows it.
    QMenu* buildContextMenu(const QModelIndex& index);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void updateVisibility();

    BridgeGitChangesOutlineActions m_actions;
    BridgeGitChangesModel* m_model;
    bool m_sectionOpen[2] = {true, true};
};

} // namespace corvane
