#pragma once

#include "Git/BridgeGitOperation.h"
#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitActionPopovers.h"
#include "GitPanel/GitPushTargets.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QPushButton;

namespace corvane {

// What the action bar hands on, and the two texts of the inspector it edits in place.
struct BridgeGitActionBarActions {
    std::function<void(const BridgeGitOperation&, const QString& title)> run;
    std::function<void(const BridgeGitPushRequest&)> push;
    std::function<void(const QString& message)> commit;
    std::function<void(const BridgeGitBranch&)> moveChangesToBranch;
    std::function<void(const BridgeGitBranch&)> createBranchWithChanges;
    std::function<QString()> readCommitMessage;
    std::function<void(const QString&)> writeCommitMessage;
    std::function<QString()> readNewBranchName;
    std::function<void(const QString&)> writeNewBranchName;
};

// The card of git actions: fetch and pull run at once; push, commit and branch-with-changes open their
// popovers, which alone call the inspector. The card keeps the popovers' choices between openings.
class BridgeGitActionBarView : public QFrame {
    Q_OBJECT
public:
    explicit BridgeGitActionBarView(BridgeGitActionBarActions actions, QWidget* parent = nullptr);

    void setState(const BridgeGitRepositorySnapshot& snapshot, bool canCommit,
                  bool canCreateBranchWithChanges, bool isRunning);

    const BridgeGitRepositorySnapshot& snapshot() const { return m_snapshot; }
    bool isRunning() const { return m_running; }
    bool canCommit() const { return m_canCommit; }
    bool canCreateBranchWithChanges() const { return m_canCreateBranchWithChanges; }
    const BridgeGitActionBarActions& actions() const { return m_actions; }
    GitPushSelection& pushSelection() { return m_pushSelection; }
    std::optional<QString>& selectedMoveBranchID() { return m_selectedMoveBranchID; }

    BridgeGitCommitPopover* commitPopover() const { return m_commitPopover; }
    BridgeGitPushPopover* pushPopover() const { return m_pushPopover; }
    BridgeGitBranchWithChangesPopover* branchPopover() const { return m_branchPopover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPushButton* makeTile(const QString& name, const QString& titleKey, const QString& symbol);
    void styleTile(QPushButton* tile);
    void refreshTiles();
    void syncMoveBranchSelection();
    void openCommit();
    void openPush();
    void openBranch();
    void place(QWidget* popover, QWidget* tile);

    BridgeGitActionBarActions m_actions;
    BridgeGitRepositorySnapshot m_snapshot;
    bool m_canCommit = false;
    bool m_canCreateBranchWithChanges = false;
    bool m_running = false;
    bool m_shown = false;
    GitPushSelection m_pushSelection;
    std::optional<QString> m_selectedMoveBranchID;
    QPushButton* m_fetch;
    QPushButton* m_pull;
    QPushButton* m_push;
    QPushButton* m_commit;
    QPushButton* m_branch;
    QPointer<BridgeGitCommitPopover> m_commitPopover;
    QPointer<BridgeGitPushPopover> m_pushPopover;
    QPointer<BridgeGitBranchWithChangesPopover> m_branchPopover;
};

} // namespace corvane
