#pragma once

#include "Git/BridgeGitRecords.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"

#include <QPointer>
#include <QTreeView>

#include <functional>

class QMenu;

namespace corvane {

class GitOutlineTreeModel;
struct BridgeGitRepositorySnapshot;

// What the repository outline hands on; every action is the inspector's.
struct BridgeGitRepositoryOutlineActions {
    std::function<void(const BridgeGitBranch&)> checkout;
    std::function<void(const BridgeGitBranch&)> deleteBranch;
    std::function<void(const BridgeGitBranch&)> createBranchFrom;
    std::function<void(const BridgeGitBranch&)> mergeFrom;
    std::function<void(const BridgeGitBranch&)> mergeTo;
    std::function<void(const BridgeGitRecentLocation&)> checkoutRecentLocation;
    // The inspector's new-branch name, shared by every branch row.
    std::function<QString()> readNewBranchName;
    std::function<void(const QString&)> writeNewBranchName;
};

// The repositories navigator: the repository with its branches, recent locations, tags, stashes and
// remotes, each remote a group of its branches. Rows are applied in place by id.
class BridgeGitRepositoryOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit BridgeGitRepositoryOutlineView(BridgeGitRepositoryOutlineActions actions,
                                            QWidget* parent = nullptr);

    void setSnapshot(const BridgeGitRepositorySnapshot& snapshot);
    void setRunning(bool running);
    bool isRunning() const { return m_running; }

    GitOutlineTreeModel* outlineModel() const { return m_model; }
    QModelIndex indexOfID(const QString& id) const;
    // The context menu of a branch or recent-location row; the caller shows it.
    QMenu* buildContextMenu(const QModelIndex& index);
    BridgeGitNewBranchPopover* newBranchPopover() const { return m_popover; }
    // The id of the branch row whose popover is open, drawn highlighted.
    QString composerBranchID() const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void openNewBranchPopover(const BridgeGitBranch& branch);
    void expandInitiallyOpen(const QModelIndex& parent, int first, int last);

    BridgeGitRepositoryOutlineActions m_actions;
    GitOutlineTreeModel* m_model;
    bool m_running = false;
    QPointer<BridgeGitNewBranchPopover> m_popover;
    QString m_popoverBranchID;
};

} // namespace corvane
