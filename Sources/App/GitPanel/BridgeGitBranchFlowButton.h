#pragma once

#include "GitPanel/BridgeGitBranchFlowView.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace corvane {

class BridgeGitInfoPill;

// The line above the action bar: the merge base, commit and tag counts as pills, and the button that
// opens the branch flow in a 420 × 520 popover. The open popover follows every new state at once.
class BridgeGitBranchFlowButton : public QWidget {
    Q_OBJECT
public:
    explicit BridgeGitBranchFlowButton(BridgeGitBranchFlowActions actions, QWidget* parent = nullptr);

    void setState(const BridgeGitRepositorySnapshot& snapshot, const std::optional<QString>& selectedCommitID,
                  const std::optional<QString>& selectedRefID, bool canLoadMoreCommits, bool isRunning);
    void togglePopover();
    BridgeGitBranchFlowView* flowView() const;
    QWidget* popover() const { return m_popover; }

private:
    void applyState();

    BridgeGitBranchFlowActions m_actions;
    BridgeGitRepositorySnapshot m_snapshot;
    std::optional<QString> m_selectedCommitID;
    std::optional<QString> m_selectedRefID;
    bool m_canLoadMore = false;
    bool m_running = false;
    BridgeGitInfoPill* m_base;
    BridgeGitInfoPill* m_commits;
    BridgeGitInfoPill* m_tags;
    QPushButton* m_button;
    QPointer<QWidget> m_popover;
};

} // namespace corvane
