#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Git/BridgeGitStashDetail.h"
#include "GitPanel/BridgeGitCommandFeedback.h"
#include "GitPanel/BridgeGitNavigatorMode.h"
#include "Kit/ThemedWidget.h"

#include <QSet>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QToolButton;

namespace corvane {

class BridgeGitActionBarView;
class BridgeGitBranchFlowButton;
class BridgeGitChangesOutlineView;
class BridgeGitNavigatorModePicker;
class BridgeGitRecoveryView;
class BridgeGitRepositoryOutlineView;
class BridgeGitSourceControlHeaderView;
class CorvaneSpinner;
class BridgeGitStashSectionView;
class BridgeInspectorModel;
class InspectorFeedbackRow;

// The git tab: the header with its refresh button, then one of four states: no project, not a
// repository, the first load, or the repository. The repository state stacks the git panel's views:
// picker, source-control header, recovery banner, branch flow line, action bar and feedback, then the
// changes (with the stash card) or the repository outline. The views draw what the model holds and
// call its operations; a change of the model reaches only the views whose inputs changed, so the
// monitor's unchanged readings leave the screen as it is.
class InspectorGitTab : public ThemedWidget {
    Q_OBJECT

public:
    explicit InspectorGitTab(BridgeInspectorModel& model, QWidget* parent = nullptr);

    BridgeGitSourceControlHeaderView* headerView() const { return m_header; }
    BridgeGitChangesOutlineView* changesOutline() const { return m_changes; }
    BridgeGitStashSectionView* stashSection() const { return m_stash; }
    BridgeGitRepositoryOutlineView* repositoryOutline() const { return m_outline; }
    BridgeGitActionBarView* actionBar() const { return m_actions; }
    BridgeGitBranchFlowButton* branchFlow() const { return m_flow; }
    InspectorFeedbackRow* feedbackRow() const { return m_feedback; }
    QScrollArea* repositoryArea() const { return m_repository; }

protected:
    void applyTheme(bool dark) override;

private:
    void buildRepositoryState();
    void rebuild();
    void applyRepository(const BridgeGitRepositorySnapshot& snapshot, bool snapshotChanged);
    const BridgeGitRepositorySnapshot& snapshot() const;

    BridgeInspectorModel& m_model;
    QLabel* m_title;
    CorvaneSpinner* m_refreshing;
    CorvaneSpinner* m_loadingSpinner;
    QToolButton* m_refreshButton;
    QStackedLayout* m_states;
    QWidget* m_noProject;
    QWidget* m_notRepository;
    QWidget* m_loading;
    QScrollArea* m_repository;

    BridgeGitNavigatorModePicker* m_picker = nullptr;
    BridgeGitSourceControlHeaderView* m_header = nullptr;
    BridgeGitRecoveryView* m_recovery = nullptr;
    BridgeGitBranchFlowButton* m_flow = nullptr;
    BridgeGitActionBarView* m_actions = nullptr;
    InspectorFeedbackRow* m_feedback = nullptr;
    QStackedWidget* m_navigators = nullptr;
    BridgeGitChangesOutlineView* m_changes = nullptr;
    BridgeGitStashSectionView* m_stash = nullptr;
    BridgeGitRepositoryOutlineView* m_outline = nullptr;

    // What the views were last given, so that only a change reaches them.
    std::optional<BridgeGitRepositorySnapshot> m_shownSnapshot;
    bool m_snapshotPending = true;
    std::optional<bool> m_shownRunning;
    std::optional<BridgeGitNavigatorMode> m_shownMode;
    std::optional<QSet<BridgeGitChangeID>> m_shownSelection;
    std::optional<std::optional<BridgeGitCommandFeedback>> m_shownFeedback;
    QString m_shownFlowKey;
    QString m_shownActionKey;
    // Derived from the snapshot (and the selection) by walking every change: worked out again only when
    // those change, not on every signal of the model.
    bool m_canCommit = false;
    bool m_canCreateBranchWithChanges = false;
    bool m_canCreateStash = false;
    QString m_stashCreateTitle;
};

} // namespace corvane
