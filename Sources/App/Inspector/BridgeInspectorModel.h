#pragma once

#include "Diff/DiffActions.h"
#include "Diff/FileTree.h"
#include "Diff/GitDiffPreviewRequest.h"
#include "Git/BridgeGitOperation.h"
#include "Git/BridgeGitRepositorySnapshot.h"
#include "Git/BridgeGitStashDetail.h"
#include "GitPanel/BridgeGitCommandFeedback.h"
#include "GitPanel/BridgeGitPushRequest.h"
#include "Inspector/BridgeInspectorTab.h"
#include "Inspector/InspectorConfirmation.h"
#include "Inspector/InspectorFilesTree.h"
#include "Inspector/InspectorGitBranchActions.h"
#include "Inspector/InspectorGitChangeActions.h"
#include "Inspector/InspectorGitCommandFlow.h"
#include "Inspector/InspectorGitSelection.h"
#include "Inspector/InspectorGitSnapshot.h"
#include "Inspector/InspectorGitStashes.h"
#include "Inspector/InspectorPreviewRequests.h"
#include "Inspector/InspectorTerminalOperations.h"
#include "Projects/RemoteProject.h"
#include "Terminal/BridgeTerminalTab.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

class BridgeTerminalController;
class InspectorClock;
class InspectorDesktopServices;
class InspectorGitWorker;
class SettingsStore;
class TerminalLaunchRequestList;

// The state of the inspector pane, shared by its files, git and terminal tabs, and every operation on
// it. It lives as long as the pane is in the window. Everything runs on the main thread; git runs on
// the worker's threads and its results come back here, where outdated ones are dropped. The window's
// views draw from it and call its operations; it needs no widget, so tests drive it headless.
//
// The model keeps the pane's project, whether it is shown and which tab it shows, and wires the parts
// that do the work: each owns one concern and its state, and reads the others' only as copies handed
// out through the model (the project and the shown snapshot) or as arguments.
class BridgeInspectorModel : public QObject {
    Q_OBJECT

public:
    using GitRefreshReason = InspectorGitSnapshot::RefreshReason;

    // What the model works with; all must outlive it.
    struct Services {
        SettingsStore& settings;
        BridgeTerminalController& terminal;
        TerminalLaunchRequestList& launchRequests;
        InspectorGitWorker& git;
        InspectorClock& clock;
        InspectorDesktopServices& desktop;
        InspectorConfirmationHandler confirm;
    };

    static constexpr qint64 kHistoryStep = InspectorGitSnapshot::kHistoryStep;
    static constexpr qint64 kCommandReloadLimit = InspectorGitCommandFlow::kCommandReloadLimit;
    static constexpr std::chrono::milliseconds kMonitorInterval = InspectorGitSnapshot::kMonitorInterval;
    static constexpr std::chrono::milliseconds kSuccessDuration = InspectorGitCommandFlow::kSuccessDuration;

    BridgeInspectorModel(std::optional<RemoteProject> project, Services services, QObject* parent = nullptr);
    // Leaving the window cancels every task of the pane.
    ~BridgeInspectorModel() override;

    // ---- Lifecycle

    // The pane came into view: file tree, terminal selection, pending launch requests, and the shown
    // tab's own start (a git refresh with its monitor).
    void appear();
    // The pane left the view: every task is cancelled; terminal sessions keep running.
    void cancelInspectorTasks();
    bool isShown() const { return m_isShown; }

    const std::optional<RemoteProject>& project() const { return m_project; }
    // A new project value; only a different identity key (id or path) counts as a change.
    void setProject(const std::optional<RemoteProject>& project);
    QString projectIdentityKey() const;
    void handleProjectChange();
    void resetForProjectChange();

    // The pane's own tab, read from the setting when the pane is made.
    QString selectedTabRaw() const;
    BridgeInspectorTab selectedTab() const;
    // Shows `tab` and stores its text for the panes made later; a different tab runs the tab-change
    // reaction.
    void setSelectedTab(BridgeInspectorTab tab);
    void handleSelectedTabChange(BridgeInspectorTab tab);
    void handleApplicationDidBecomeActive();

    // ---- Terminal tab

    BridgeTerminalController& terminalController() const { return m_terminal.controller(); }
    void ensureTerminalTabSelection();
    void consumeTerminalLaunchRequests();
    void selectTerminalTab(const BridgeTerminalTabPointer& tab);
    void addTerminalTab(const QString& title);
    void closeTerminalTab(const BridgeTerminalTabPointer& tab);
    void stopTerminalSession();
    void restartTerminalSession();
    void startTerminalSessionOnAppear(const BridgeTerminalTabPointer& tab);

    // ---- Files tab

    const QList<BridgeInspectorFileNode>& fileItems() const { return m_filesTree.items(); }
    void refreshFileTree();
    // The tree is loaded again every kMonitorInterval while the files tab is in view.
    bool hasFilesMonitorTask() const { return m_filesTree.hasMonitorTask(); }
    bool isFileTreeLoading() const { return m_filesTree.isLoading(); }
    const std::optional<BridgeInspectorFileNode>& previewItem() const { return m_previews.fileItem(); }
    void setPreviewItem(const std::optional<BridgeInspectorFileNode>& item);

    // ---- Git tab state

    const std::optional<BridgeGitRepositorySnapshot>& gitSnapshot() const { return m_gitSnapshot.snapshot(); }
    bool isGitRefreshing() const { return m_gitSnapshot.isRefreshing(); }
    qint64 gitRefreshGeneration() const { return m_gitSnapshot.generation(); }
    qint64 gitCommitHistoryLimit() const { return m_gitSnapshot.historyLimit(); }
    bool hasGitRefreshTask() const { return m_gitSnapshot.hasRefreshTask(); }
    bool hasGitCommandTask() const { return m_gitFlow.hasTask(); }
    bool hasGitMonitorTask() const { return m_gitSnapshot.hasMonitorTask(); }

    BridgeGitNavigatorMode selectedGitNavigatorMode() const { return m_gitSelection.navigatorMode(); }
    void setSelectedGitNavigatorMode(BridgeGitNavigatorMode mode);

    const QSet<BridgeGitChangeID>& selectedGitChangeIDs() const { return m_gitSelection.changeIDs(); }
    void setSelectedGitChangeIDs(const QSet<BridgeGitChangeID>& ids);
    const std::optional<BridgeGitChangeID>& gitSelectionAnchorID() const { return m_gitSelection.anchorID(); }
    void setGitSelectionAnchorID(const std::optional<BridgeGitChangeID>& id);
    const std::optional<BridgeGitDiffPreviewRequest>& gitDiffPreview() const { return m_previews.diff(); }
    void setGitDiffPreview(const std::optional<BridgeGitDiffPreviewRequest>& request);
    const std::optional<BridgeGitCommitChangesPreviewRequest>& gitCommitChangesPreview() const {
        return m_previews.commitChanges();
    }
    void setGitCommitChangesPreview(const std::optional<BridgeGitCommitChangesPreviewRequest>& request);

    const std::optional<QString>& selectedGitFlowCommitID() const { return m_gitSelection.flowCommitID(); }
    const std::optional<QString>& selectedGitFlowRefID() const { return m_gitSelection.flowRefID(); }
    const std::optional<QString>& selectedGitStashID() const { return m_gitStashes.selectedID(); }
    const std::optional<BridgeGitStashDetail>& gitStashDetail() const { return m_gitStashes.detail(); }
    const std::optional<QString>& gitStashDetailError() const { return m_gitStashes.detailError(); }
    std::optional<QString> gitStashCommandError() const { return m_gitStashes.commandError(); }
    bool isGitStashDetailLoading() const { return m_gitStashes.isDetailLoading(); }

    // The composers' texts, bound two ways to the panel views.
    const QString& gitStashMessage() const { return m_gitStashes.message(); }
    void setGitStashMessage(const QString& text);
    const QString& gitNewBranchName() const { return m_gitBranchActions.newBranchName(); }
    void setGitNewBranchName(const QString& text);
    const QString& gitNewTagName() const { return m_gitBranchActions.newTagName(); }
    void setGitNewTagName(const QString& text);
    const QString& gitCommitMessage() const { return m_gitChangeActions.commitMessage(); }
    void setGitCommitMessage(const QString& text);

    const std::optional<QString>& gitCommandProgress() const { return m_gitFlow.progress(); }
    const std::optional<QString>& gitCommandError() const { return m_gitFlow.error(); }
    const std::optional<QString>& gitCommandSuccess() const { return m_gitFlow.success(); }
    const std::optional<QDateTime>& gitCommandSuccessExpiresAt() const {
        return m_gitFlow.successExpiresAt();
    }
    const std::optional<QString>& gitCommandTitle() const { return m_gitFlow.title(); }
    BridgeGitCommandFeedbackTone gitCommandTone() const { return m_gitFlow.tone(); }

    // ---- Git tab derived values

    bool isGitCommandRunning() const { return m_gitFlow.isRunning(); }
    std::optional<BridgeGitCommandFeedback> gitCommandFeedback() const { return m_gitFlow.feedback(); }
    std::optional<BridgeGitRef> selectedGitFlowRef() const;
    bool canLoadMoreCommits() const { return m_gitSnapshot.canLoadMoreCommits(); }
    bool canCommit() const;
    bool canCreateBranchWithChanges() const;
    bool canCreateGitStash() const;
    QString gitStashCreateTitle() const;
    // The changes a context-menu action on `change` applies to: the whole selection in snapshot order
    // when the row is selected, otherwise that row alone.
    QList<BridgeGitScopedChange> gitContextChanges(const BridgeGitScopedChange& change,
                                                   const BridgeGitRepositorySnapshot& snapshot) const;
    // The unselected working-tree and untracked changes, or the selected ones of those when any are.
    QList<BridgeGitScopedChange> gitStashTargetChanges() const;

    // ---- Git tab operations

    void selectGitFlowCommit(const BridgeGitCommit& commit);
    void selectGitFlowRef(const BridgeGitRef& ref);
    void copyGitIdentifier(const QString& text);
    void showGitCommitChanges(const QString& commitID, const QString& title);
    void dismissGitCommandFeedback();
    void clearGitStashDetail();

    // ---- Refresh and monitor

    void refreshGitSnapshot(GitRefreshReason reason);
    bool shouldDeferMonitorRefresh() const;
    // The one place a snapshot is stored; prunes every selection of the tab against it.
    void applySnapshot(const BridgeGitRepositorySnapshot& snapshot, GitRefreshReason reason);
    void updateGitMonitor();
    void stopGitMonitor();
    void refreshGitAndMonitor();
    void loadMoreGitHistory();

    // ---- Command flow

    void beginGitCommand(const QString& title, BridgeGitCommandFeedbackTone tone);
    void finishGitCommand(const std::optional<QString>& errorText);
    void showGitCommandError(const QString& message, const std::optional<QString>& title = std::nullopt,
                             BridgeGitCommandFeedbackTone tone = BridgeGitCommandFeedbackTone::safe);
    // Fetch, pull and the other actions given as a plain operation with a title.
    void runGitCommand(const BridgeGitOperation& operation, const QString& title);

    // ---- Git actions

    void stageGitChanges(const QList<BridgeGitScopedChange>& changes);
    void unstageGitChanges(const QList<BridgeGitScopedChange>& changes);
    void checkoutGitBranch(const BridgeGitBranch& branch);

    // ---- Change actions
    //
    // The actions that ask first take their targets by value: the question spins an event loop in which a
    // refresh replaces the snapshot, and with it whatever a reference pointed into. Once answered, each
    // acts only on a target the new snapshot still holds.

    bool isGitChangeSelected(const BridgeGitScopedChange& change) const;
    // A click on a row: alone, with Shift a range from the anchor, with Ctrl a toggle. Closes the diff
    // preview.
    void selectGitChange(const BridgeGitScopedChange& change, const BridgeGitRepositorySnapshot& snapshot,
                         Qt::KeyboardModifiers modifiers);
    std::optional<QSet<BridgeGitChangeID>> gitRangeSelection(const BridgeGitScopedChange& change,
                                                             const BridgeGitRepositorySnapshot& snapshot);
    void previewGitChanges(const QList<BridgeGitScopedChange>& changes,
                           const BridgeGitRepositorySnapshot& snapshot);
    void discardGitChanges(QList<BridgeGitScopedChange> changes);
    void openGitMergeTool(const QList<BridgeGitScopedChange>& changes);
    void openChangedFiles(const QList<BridgeGitScopedChange>& changes);
    void revealChangedFiles(const QList<BridgeGitScopedChange>& changes);
    void stageGitHunk(const BridgeGitScopedChange& change, const QByteArray& patch);
    void revertGitHunk(const BridgeGitScopedChange& change, const QByteArray& patch);

    // ---- Commit, push

    void pushGitBranch(const BridgeGitPushRequest& request);
    void commitGitChanges(const QString& message);

    // ---- Stashes

    void createGitStash();
    void applyGitStash(const BridgeGitStashEntry& entry);
    void popGitStash(const BridgeGitStashEntry& entry);
    void dropGitStash(BridgeGitStashEntry entry);
    void selectGitStash(const BridgeGitStashEntry& entry);
    void inspectGitStash(const BridgeGitStashEntry& entry);
    void loadGitStashDetail(const BridgeGitStashEntry& entry);

    // ---- Branches, history

    void checkoutGitRecentLocation(const BridgeGitRecentLocation& location);
    void deleteGitBranch(BridgeGitBranch branch);
    void createGitBranch(const QString& startPoint);
    void moveGitChanges(const BridgeGitBranch& branch);
    void createGitBranchWithChanges(const BridgeGitBranch& start);
    void createGitTag(BridgeGitCommit commit);
    void mergeGitRef(BridgeGitRef ref);
    void mergeGitBranchIntoCurrent(const BridgeGitBranch& branch);
    void mergeCurrentGitBranch(BridgeGitBranch target);
    void rebaseGitRef(BridgeGitRef ref);
    void cherryPickGitCommit(BridgeGitCommit commit);
    void abortGitOperation(BridgeGitRepositoryOperationState state);

    // ---- Files tab: the tree's folds and what the diff views are handed

    // Grows each time a new tree replaces `fileItems`, so a view rebuilds its rows only then.
    quint64 fileTreeRevision() const { return m_filesTree.revision(); }
    const QSet<QString>& expandedFileIDs() const { return m_filesTree.expandedIDs(); }
    void setFileExpanded(const QString& id, bool expanded);
    // The diff views' reads, run on the git worker's threads.
    DiffLoaders diffLoaders();
    // The change-set popover's buttons, bound to this model's git actions.
    DiffPreviewActions diffPreviewActions();

signals:
    // Any state the pane draws changed.
    void changed();
    void selectedTabChanged(BridgeInspectorTab tab);
    void snapshotApplied(BridgeInspectorModel::GitRefreshReason reason);
    // A git result arrived too late to count and was dropped.
    void gitResultDropped();

protected:
    // Asks `confirmation`; true only when the user agreed and the same project and repository are still
    // shown once the question has returned.
    bool confirmGitAction(const InspectorConfirmation& confirmation);

private:
    void syncSelectedTab();
    bool isGitTabContentShown() const;
    void updateGitTabContentShown();

    std::optional<RemoteProject> m_project;
    SettingsStore& m_settings;
    InspectorDesktopServices& m_desktop;

    bool m_isShown = false;
    bool m_gitTabContentShown = false;
    QString m_selectedTabRaw;
    BridgeInspectorTab m_observedTab = BridgeInspectorTab::files;
    QString m_observedProjectKey;

    // The parts, in the order they are built: the later ones run through the command flow.
    InspectorTerminalOperations m_terminal;
    InspectorFilesTree m_filesTree;
    InspectorPreviewRequests m_previews;
    InspectorGitSnapshot m_gitSnapshot;
    InspectorGitSelection m_gitSelection;
    InspectorGitCommandFlow m_gitFlow;
    InspectorGitStashes m_gitStashes;
    InspectorGitChangeActions m_gitChangeActions;
    InspectorGitBranchActions m_gitBranchActions;
};

} // namespace corvane
