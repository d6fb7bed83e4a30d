/*
 * Holds the state of one inspector pane and hands the work to its parts: files tree, terminal,
 * previews, git snapshot, command flow, stashes, and the change and branch actions. The parts ask
 * for the project, tab and snapshot through lambdas, so they see the values of the moment. Their
 * results return as signals, and git snapshots go through applySnapshot, which brings previews,
 * selection and stashes into line. Tab and project changes are found by comparing with the last
 * observed values. appear() and cancelInspectorTasks() mark the beginning and end of the time the
 * pane is shown.
 */
#include "Inspector/BridgeInspectorModel.h"

#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorSettings.h"
#include "Inspector/TerminalLaunchRequestList.h"
#include "Platform/SettingsStore.h"
#include "Terminal/BridgeTerminalController.h"

#include <QPointer>
#include <QSignalBlocker>

namespace corvane {

// The stashes, change actions and branch actions are all built on the one m_gitFlow, so they share
// its running state and its feedback. `services.confirm` is moved into that flow and must not be
// used afterwards.
BridgeInspectorModel::BridgeInspectorModel(std::optional<RemoteProject> project, Services services,
                                           QObject* parent)
    : QObject(parent), m_project(std::move(project)), m_settings(services.settings),
      m_desktop(services.desktop),
      m_terminal(
          services.terminal, services.launchRequests, [this] { return m_project; },
          [this] { return selectedTab() == BridgeInspectorTab::terminal; }),
      m_filesTree(services.git, services.clock,
                  {[this] { return m_project; },
                   [this] { return m_isShown && selectedTab() == BridgeInspectorTab::files && m_project; }}),
      m_previews(services.git),
      m_gitSnapshot(services.git, services.clock,
                    {[this] { return m_project; },
                     [this] { return selectedTab() == BridgeInspectorTab::git && m_project; },
                     [this] { return shouldDeferMonitorRefresh(); }}),
      m_gitFlow(services.git, services.clock, std::move(services.confirm),
                {[this] { return m_project; }, [this] { return m_gitSnapshot.snapshot(); },
                 [this] { return m_isShown; }}),
      m_gitStashes(
          services.git, m_gitFlow, [this] { return m_project; }, [this] { return m_gitSnapshot.snapshot(); }),
      m_gitChangeActions(
          m_gitFlow, services.desktop, [this] { return m_project; },
          [this] { return m_gitSnapshot.snapshot(); }),
      m_gitBranchActions(
          m_gitFlow, [this] { return m_project; }, [this] { return m_gitSnapshot.snapshot(); }) {
    // The pane opens on the tab chosen last, in whichever window. From then on its tab is its own: a
    // choice in another window, which writes the same setting, must not switch this pane too and start
    // its shell or its git monitor; a script that asks for the terminal reaches the pane through its
    // launch requests.
    m_selectedTabRaw = InspectorSettings::selectedTab.read(m_settings);
    // The observed values start out equal to the current ones, so the first comparison in
    // syncSelectedTab or setProject reacts only to a real change.
    m_observedTab = selectedTab();
    m_observedProjectKey = projectIdentityKey();
    // Requests that arrive while the pane is not shown stay in the list until appear() takes them.
    connect(&services.launchRequests, &TerminalLaunchRequestList::changed, this, [this] {
        if (m_isShown)
            consumeTerminalLaunchRequests();
    });
    // The parts' own `changed` signals are passed on as this object's, so a view needs to listen
    // to the model only.
    connect(&services.terminal, &BridgeTerminalController::changed, this, &BridgeInspectorModel::changed);
    connect(&m_filesTree, &InspectorFilesTree::changed, this, &BridgeInspectorModel::changed);
    connect(&m_gitSnapshot, &InspectorGitSnapshot::changed, this, &BridgeInspectorModel::changed);
    connect(&m_gitFlow, &InspectorGitCommandFlow::changed, this, &BridgeInspectorModel::changed);
    connect(&m_gitStashes, &InspectorGitStashes::changed, this, &BridgeInspectorModel::changed);
    // A snapshot reaches the pane only through applySnapshot, whether a refresh or an action's reload
    // brought it.
    connect(&m_gitSnapshot, &InspectorGitSnapshot::loaded, this, &BridgeInspectorModel::applySnapshot);
    // A command's snapshot is marked with the reason `command`, which lets listeners of
    // snapshotApplied tell it from a refresh.
    connect(&m_gitFlow, &InspectorGitCommandFlow::completed, this,
            [this](const BridgeGitRepositorySnapshot& snapshot) {
                applySnapshot(snapshot, GitRefreshReason::command);
            });
    connect(&m_gitSnapshot, &InspectorGitSnapshot::dropped, this, &BridgeInspectorModel::gitResultDropped);
    connect(&m_gitFlow, &InspectorGitCommandFlow::dropped, this, &BridgeInspectorModel::gitResultDropped);
    connect(&m_gitStashes, &InspectorGitStashes::dropped, this, &BridgeInspectorModel::gitResultDropped);
}

BridgeInspectorModel::~BridgeInspectorModel() {
    // Whoever still listens is being torn down with the pane: the last cancellations are not news.
    const QSignalBlocker quiet(this);
    // A pane that has already been cancelled has no tasks left to end here.
    if (m_isShown)
        cancelInspectorTasks();
}

// ---- Lifecycle

void BridgeInspectorModel::appear() {
    if (m_isShown)
        return;
    // The flag is set before the steps below because they depend on it: the files tree's activity
    // lambda, isGitTabContentShown and syncSelectedTab all read it and would otherwise still find
    // a hidden pane.
    m_isShown = true;
    m_observedTab = selectedTab();
    m_observedProjectKey = projectIdentityKey();
    refreshFileTree();
    m_filesTree.updateMonitor();
    // A terminal tab is made sure of before launch requests are taken, as those may switch the
    // pane to the terminal tab and select tabs of their own.
    ensureTerminalTabSelection();
    consumeTerminalLaunchRequests();
    // A pane that opens on the git tab gets its first refresh and its monitor from here, since no
    // tab change takes place that would start them.
    updateGitTabContentShown();
    emit changed();
}

void BridgeInspectorModel::cancelInspectorTasks() {
    // Both flags are cleared before the cancellations, so a slot that runs during them finds the
    // pane hidden. Clearing m_gitTabContentShown also lets the next appear() see the git tab as
    // newly shown. The terminal is not touched here.
    m_isShown = false;
    m_gitTabContentShown = false;
    m_filesTree.cancel();
    m_gitSnapshot.cancel();
    m_gitFlow.cancel();
    m_gitStashes.cancel();
    emit changed();
}

QString BridgeInspectorModel::projectIdentityKey() const {
    return inspectorProjectKey(m_project);
}

// The new value is stored even when its key is unchanged, so other details of the project can be
// updated without losing selection, previews or running tasks. Only a different key leads to the
// full reset, and by then the parts' lambdas already return the new project.
void BridgeInspectorModel::setProject(const std::optional<RemoteProject>& project) {
    m_project = project;
    const QString key = projectIdentityKey();
    if (key == m_observedProjectKey) {
        emit changed();
        return;
    }
    m_observedProjectKey = key;
    handleProjectChange();
}

void BridgeInspectorModel::handleProjectChange() {
    // The old project's state is cleared before the refreshes start, because the same parts then
    // take in the new project's results.
    resetForProjectChange();
    refreshFileTree();
    m_filesTree.updateMonitor();
    refreshGitSnapshot(GitRefreshReason::manual);
    updateGitMonitor();
    // The argument tells the terminal whether its tab is the one in view.
    m_terminal.followProjectChange(selectedTab() == BridgeInspectorTab::terminal);
    emit changed();
}

// A part that holds anything belonging to a project has to be reset here, or the old project's
// state would show up under the new one. The selected tab is deliberately not among it: the pane
// stays on its tab.
void BridgeInspectorModel::resetForProjectChange() {
    m_filesTree.reset();
    m_gitSnapshot.reset();
    m_gitFlow.reset();
    m_gitStashes.reset();
    m_previews.reset();
    m_gitSelection.reset();
    m_gitChangeActions.reset();
    m_gitBranchActions.reset();
    m_terminal.resetShellTab();
}

QString BridgeInspectorModel::selectedTabRaw() const {
    return m_selectedTabRaw;
}

BridgeInspectorTab BridgeInspectorModel::selectedTab() const {
    // A stored text that names no known tab, for example one read from the settings, gives the
    // files tab.
    return parseBridgeInspectorTab(selectedTabRaw()).value_or(BridgeInspectorTab::files);
}

void BridgeInspectorModel::setSelectedTab(BridgeInspectorTab tab) {
    // The pane follows its own copy; the setting only serves panes opened later. The result of the
    // write is ignored, so the tab switches even if the setting could not be stored.
    m_selectedTabRaw = toString(tab);
    (void)InspectorSettings::selectedTab.write(m_settings, m_selectedTabRaw);
    syncSelectedTab();
}

void BridgeInspectorModel::syncSelectedTab() {
    const auto tab = selectedTab();
    // Choosing the tab that is already shown ends here, without signals and without a new refresh.
    if (tab == m_observedTab)
        return;
    // The new tab is recorded before selectedTabChanged goes out. A listener that calls back into
    // this method then finds nothing left to do instead of handling the same change twice.
    m_observedTab = tab;
    emit selectedTabChanged(tab);
    // A hidden pane records and announces the change but starts no work; appear() catches up on
    // it.
    if (m_isShown) {
        handleSelectedTabChange(tab);
        m_filesTree.updateMonitor();
        updateGitTabContentShown();
    }
    emit changed();
}

void BridgeInspectorModel::handleSelectedTabChange(BridgeInspectorTab tab) {
    // Without a project a tab change of any kind stops the terminal sessions and closes the file
    // preview, and neither a refresh nor a monitor is started.
    if (!m_project) {
        m_terminal.stopAll();
        m_previews.setFileItem(std::nullopt);
        return;
    }
    switch (tab) {
    // This is the one tab that closes the file preview when a project is open; the git and files
    // tabs leave it as it is.
    case BridgeInspectorTab::terminal:
        stopGitMonitor();
        m_terminal.showSelected(m_project->path);
        m_previews.setFileItem(std::nullopt);
        break;
    case BridgeInspectorTab::git:
        // The refresh brings the state at once; the monitor then looks after later changes.
        refreshGitSnapshot(GitRefreshReason::manual);
        updateGitMonitor();
        break;
    case BridgeInspectorTab::files:
        // The tree shows the repository as it is now, not as it was when the tab was last in view.
        stopGitMonitor();
        refreshFileTree();
        break;
    }
}

bool BridgeInspectorModel::isGitTabContentShown() const {
    return m_isShown && selectedTab() == BridgeInspectorTab::git;
}

// The git tab's content asks for a refresh each time it comes into view and stops the monitor when it
// goes; a switch to the git tab therefore asks twice, and the later request supersedes the earlier.
void BridgeInspectorModel::updateGitTabContentShown() {
    const bool shown = isGitTabContentShown();
    // Only the step from hidden to shown or back counts, so calling this again with nothing
    // changed neither refreshes nor stops the monitor a second time.
    if (shown == m_gitTabContentShown)
        return;
    m_gitTabContentShown = shown;
    if (shown)
        refreshGitAndMonitor();
    else
        stopGitMonitor();
}

// Files may have changed while another application was in front, so a visible git tab is read
// again at once. With any other tab, a hidden pane or no project there is nothing to bring up to
// date here.
void BridgeInspectorModel::handleApplicationDidBecomeActive() {
    if (!m_isShown || selectedTab() != BridgeInspectorTab::git || !m_project)
        return;
    refreshGitSnapshot(GitRefreshReason::manual);
    updateGitMonitor();
}

// ---- Terminal tab

void BridgeInspectorModel::ensureTerminalTabSelection() {
    m_terminal.ensureSelection();
}

void BridgeInspectorModel::consumeTerminalLaunchRequests() {
    // This has to come before the tab is touched: appear() calls this method each time, and
    // without the check it would always switch the pane to the terminal.
    if (!m_terminal.hasLaunchRequests())
        return;
    // The tab reaction runs once the new tabs exist, as after the next drawing of the pane: it then
    // finds the last request's tab selected instead of starting a shell in the tab selected before.
    // Without a project that reaction stops every session, so there it runs before the scripts start.
    m_selectedTabRaw = toString(BridgeInspectorTab::terminal);
    (void)InspectorSettings::selectedTab.write(m_settings, m_selectedTabRaw);
    if (!m_project)
        syncSelectedTab();
    m_terminal.openLaunchRequests();
    // Without a project the call above has already recorded the terminal tab, so this one finds no
    // change.
    syncSelectedTab();
    // Emitted here as well because syncSelectedTab stays silent when the terminal tab was already
    // selected, although new tabs may have been opened.
    emit changed();
}

void BridgeInspectorModel::selectTerminalTab(const BridgeTerminalTabPointer& tab) {
    m_terminal.select(tab);
}

void BridgeInspectorModel::addTerminalTab(const QString& title) {
    m_terminal.add(title);
}

void BridgeInspectorModel::closeTerminalTab(const BridgeTerminalTabPointer& tab) {
    m_terminal.close(tab);
}

void BridgeInspectorModel::stopTerminalSession() {
    m_terminal.stopSelected();
}

void BridgeInspectorModel::restartTerminalSession() {
    m_terminal.restartSelected();
}

void BridgeInspectorModel::startTerminalSessionOnAppear(const BridgeTerminalTabPointer& tab) {
    m_terminal.startOnAppear(tab);
}

// ---- Files tab

void BridgeInspectorModel::refreshFileTree() {
    m_filesTree.refresh();
}

void BridgeInspectorModel::setFileExpanded(const QString& id, bool expanded) {
    m_filesTree.setExpanded(id, expanded);
}

// No signal of m_previews is connected in the constructor, so each method that alters a preview
// has to emit `changed` itself.
void BridgeInspectorModel::setPreviewItem(const std::optional<BridgeInspectorFileNode>& item) {
    m_previews.setFileItem(item);
    emit changed();
}

// ---- Git tab state

void BridgeInspectorModel::setSelectedGitNavigatorMode(BridgeGitNavigatorMode mode) {
    // The same holds for m_gitSelection: it has no connected signal, and the setters here announce
    // the change for it.
    m_gitSelection.setNavigatorMode(mode);
    emit changed();
}

void BridgeInspectorModel::setSelectedGitChangeIDs(const QSet<BridgeGitChangeID>& ids) {
    m_gitSelection.setChangeIDs(ids);
    emit changed();
}

void BridgeInspectorModel::setGitSelectionAnchorID(const std::optional<BridgeGitChangeID>& id) {
    m_gitSelection.setAnchorID(id);
    emit changed();
}

void BridgeInspectorModel::setGitDiffPreview(const std::optional<BridgeGitDiffPreviewRequest>& request) {
    m_previews.setDiff(request);
    emit changed();
}

void BridgeInspectorModel::setGitCommitChangesPreview(
    const std::optional<BridgeGitCommitChangesPreviewRequest>& request) {
    m_previews.setCommitChanges(request);
    emit changed();
}

// Unlike the selection setters above, the text setters from here on emit no `changed` of their
// own.
void BridgeInspectorModel::setGitStashMessage(const QString& text) {
    m_gitStashes.setMessage(text);
}
void BridgeInspectorModel::setGitNewBranchName(const QString& text) {
    m_gitBranchActions.setNewBranchName(text);
}
void BridgeInspectorModel::setGitNewTagName(const QString& text) {
    m_gitBranchActions.setNewTagName(text);
}
void BridgeInspectorModel::setGitCommitMessage(const QString& text) {
    m_gitChangeActions.setCommitMessage(text);
}

// ---- Derived values

std::optional<BridgeGitRef> BridgeInspectorModel::selectedGitFlowRef() const {
    // Worked out from the selection and the current snapshot at each call instead of being stored,
    // so it needs no update when a new snapshot arrives.
    return m_gitSelection.flowRef(m_gitSnapshot.snapshot());
}

bool BridgeInspectorModel::canCommit() const {
    const auto& snapshot = m_gitSnapshot.snapshot();
    // Before the first snapshot the answer is false. The commit message plays no part in it; only
    // the number of staged files does.
    return snapshot && snapshot->stagedFileCount() > 0;
}

bool BridgeInspectorModel::canCreateBranchWithChanges() const {
    const auto& snapshot = m_gitSnapshot.snapshot();
    return snapshot && !snapshot->scopedChanges().isEmpty();
}

bool BridgeInspectorModel::canCreateGitStash() const {
    // Asks for the very list that createGitStash hands over, so the answer and the action cannot
    // disagree about what would be stashed.
    return !gitStashTargetChanges().isEmpty();
}

QList<BridgeGitScopedChange> BridgeInspectorModel::gitStashTargetChanges() const {
    return m_gitSelection.stashTargetChanges(m_gitSnapshot.snapshot());
}

QString BridgeInspectorModel::gitStashCreateTitle() const {
    return m_gitSelection.stashCreateTitle(m_gitSnapshot.snapshot());
}

QList<BridgeGitScopedChange>
BridgeInspectorModel::gitContextChanges(const BridgeGitScopedChange& change,
                                        const BridgeGitRepositorySnapshot& snapshot) const {
    return m_gitSelection.contextChanges(change, snapshot);
}

// ---- Git tab operations

void BridgeInspectorModel::selectGitFlowCommit(const BridgeGitCommit& commit) {
    m_gitSelection.selectFlowCommit(commit);
    emit changed();
}

void BridgeInspectorModel::selectGitFlowRef(const BridgeGitRef& ref) {
    m_gitSelection.selectFlowRef(ref);
    emit changed();
}

void BridgeInspectorModel::copyGitIdentifier(const QString& text) {
    m_desktop.copyText(text);
}

void BridgeInspectorModel::showGitCommitChanges(const QString& commitID, const QString& title) {
    const auto& snapshot = m_gitSnapshot.snapshot();
    // The request needs the git root, which only a snapshot can give, so without one no sheet is
    // opened.
    if (!snapshot)
        return;
    m_previews.setCommitChanges(BridgeGitCommitChangesPreviewRequest{snapshot->gitRoot(), commitID, title});
    emit changed();
}

void BridgeInspectorModel::dismissGitCommandFeedback() {
    // No `changed` here: the flow's own signal is passed on by the constructor's connection.
    m_gitFlow.dismiss();
}

void BridgeInspectorModel::clearGitStashDetail() {
    m_gitStashes.clearDetail();
}

// ---- Refresh and monitor

void BridgeInspectorModel::refreshGitSnapshot(GitRefreshReason reason) {
    m_gitSnapshot.refresh(reason);
}

// The snapshot part asks this through a lambda before a monitor refresh. One such condition is
// enough to put the refresh off: a command with a task, a running command, or any open preview.
bool BridgeInspectorModel::shouldDeferMonitorRefresh() const {
    return m_gitFlow.hasTask() || m_gitFlow.isRunning() || m_previews.isAnyShown();
}

void BridgeInspectorModel::applySnapshot(const BridgeGitRepositorySnapshot& snapshot,
                                         GitRefreshReason reason) {
    // A copy first: a caller may hand in the snapshot that storing replaces.
    const BridgeGitRepositorySnapshot applied = snapshot;
    // Storing comes first, since the other parts and the listeners read the current snapshot
    // through m_gitSnapshot and would otherwise still get the old one.
    m_gitSnapshot.store(applied, reason);
    // The previews follow before the selection does: if they return the changes they now show,
    // those become the selection, and the selection is then itself matched against the new
    // snapshot.
    if (const auto shown = m_previews.followSnapshot(applied))
        m_gitSelection.selectChanges(*shown, false);
    m_gitSelection.followSnapshot(applied);
    m_gitStashes.followSnapshot(applied);
    // Both signals go out last, when previews, selection and stashes already fit the new snapshot.
    // snapshotApplied carries the reason, `changed` only asks for a redraw.
    emit snapshotApplied(reason);
    emit changed();
}

void BridgeInspectorModel::updateGitMonitor() {
    m_gitSnapshot.updateMonitor();
}

void BridgeInspectorModel::stopGitMonitor() {
    m_gitSnapshot.stopMonitor();
}

void BridgeInspectorModel::refreshGitAndMonitor() {
    refreshGitSnapshot(GitRefreshReason::manual);
    updateGitMonitor();
}

void BridgeInspectorModel::loadMoreGitHistory() {
    // Older history is asked for only in the repositories mode, and not while a command has a
    // task, whose own snapshot is still to come through applySnapshot.
    if (m_gitSelection.navigatorMode() != BridgeGitNavigatorMode::repositories || m_gitFlow.hasTask())
        return;
    m_gitSnapshot.loadMoreHistory();
}

// ---- Command flow

void BridgeInspectorModel::beginGitCommand(const QString& title, BridgeGitCommandFeedbackTone tone) {
    m_gitFlow.begin(title, tone);
}

void BridgeInspectorModel::finishGitCommand(const std::optional<QString>& errorText) {
    m_gitFlow.finish(errorText);
}

void BridgeInspectorModel::showGitCommandError(const QString& message, const std::optional<QString>& title,
                                               BridgeGitCommandFeedbackTone tone) {
    m_gitFlow.showError(message, title, tone);
}

void BridgeInspectorModel::runGitCommand(const BridgeGitOperation& operation, const QString& title) {
    m_gitFlow.run(operation, title);
}

bool BridgeInspectorModel::confirmGitAction(const InspectorConfirmation& confirmation) {
    return m_gitFlow.confirm(confirmation);
}

// ---- Selection and preview

bool BridgeInspectorModel::isGitChangeSelected(const BridgeGitScopedChange& change) const {
    return m_gitSelection.isSelected(change);
}

std::optional<QSet<BridgeGitChangeID>>
BridgeInspectorModel::gitRangeSelection(const BridgeGitScopedChange& change,
                                        const BridgeGitRepositorySnapshot& snapshot) {
    return m_gitSelection.rangeSelection(change, snapshot);
}

void BridgeInspectorModel::selectGitChange(const BridgeGitScopedChange& change,
                                           const BridgeGitRepositorySnapshot& snapshot,
                                           Qt::KeyboardModifiers modifiers) {
    m_gitSelection.select(change, snapshot, modifiers);
    // A click on a change closes an open diff preview, which would otherwise go on showing changes
    // that may no longer be the selected ones.
    m_previews.setDiff(std::nullopt);
    emit changed();
}

void BridgeInspectorModel::previewGitChanges(const QList<BridgeGitScopedChange>& changes,
                                             const BridgeGitRepositorySnapshot& snapshot) {
    // An empty list leaves the present selection and preview alone; it does not close anything.
    if (changes.isEmpty())
        return;
    // The previewed changes are selected too, so that the list and the preview agree on what is
    // being looked at.
    m_gitSelection.selectChanges(changes, true);
    m_previews.showDiff(snapshot, changes);
    emit changed();
}

// ---- Actions on changes

void BridgeInspectorModel::stageGitChanges(const QList<BridgeGitScopedChange>& changes) {
    m_gitChangeActions.stage(changes);
}

void BridgeInspectorModel::unstageGitChanges(const QList<BridgeGitScopedChange>& changes) {
    m_gitChangeActions.unstage(changes);
}

// The list is taken by value, so this call does not depend on the caller's list, which may belong
// to a snapshot that gets replaced in the meantime. The other methods below that take a value and
// move it on have the same protection.
void BridgeInspectorModel::discardGitChanges(QList<BridgeGitScopedChange> changes) {
    m_gitChangeActions.discard(std::move(changes));
}

void BridgeInspectorModel::openGitMergeTool(const QList<BridgeGitScopedChange>& changes) {
    m_gitChangeActions.openMergeTool(changes);
}

void BridgeInspectorModel::openChangedFiles(const QList<BridgeGitScopedChange>& changes) {
    m_gitChangeActions.open(changes);
}

void BridgeInspectorModel::revealChangedFiles(const QList<BridgeGitScopedChange>& changes) {
    m_gitChangeActions.reveal(changes);
}

void BridgeInspectorModel::stageGitHunk(const BridgeGitScopedChange& change, const QByteArray& patch) {
    m_gitChangeActions.stageHunk(change, patch);
}

void BridgeInspectorModel::revertGitHunk(const BridgeGitScopedChange& change, const QByteArray& patch) {
    m_gitChangeActions.revertHunk(change, patch);
}

void BridgeInspectorModel::commitGitChanges(const QString& message) {
    m_gitChangeActions.commit(message);
}

// ---- Stashes

void BridgeInspectorModel::createGitStash() {
    // The targets are worked out at the moment of the call, from the selection and snapshot as
    // they are then. The message is not an argument; it goes to m_gitStashes through
    // setGitStashMessage.
    m_gitStashes.create(gitStashTargetChanges());
}

void BridgeInspectorModel::applyGitStash(const BridgeGitStashEntry& entry) {
    m_gitStashes.apply(entry);
}

void BridgeInspectorModel::popGitStash(const BridgeGitStashEntry& entry) {
    m_gitStashes.pop(entry);
}

void BridgeInspectorModel::dropGitStash(BridgeGitStashEntry entry) {
    m_gitStashes.drop(std::move(entry));
}

void BridgeInspectorModel::selectGitStash(const BridgeGitStashEntry& entry) {
    m_gitStashes.select(entry);
    emit changed();
}

void BridgeInspectorModel::inspectGitStash(const BridgeGitStashEntry& entry) {
    m_gitStashes.inspect(entry);
    emit changed();
}

void BridgeInspectorModel::loadGitStashDetail(const BridgeGitStashEntry& entry) {
    // Nothing is emitted here, unlike in the two methods above; news from m_gitStashes reaches the
    // views through its connected `changed` signal.
    m_gitStashes.loadDetail(entry);
}

// ---- Branches, tags and history

void BridgeInspectorModel::pushGitBranch(const BridgeGitPushRequest& request) {
    m_gitBranchActions.push(request);
}

void BridgeInspectorModel::checkoutGitBranch(const BridgeGitBranch& branch) {
    m_gitBranchActions.checkout(branch);
}

void BridgeInspectorModel::checkoutGitRecentLocation(const BridgeGitRecentLocation& location) {
    m_gitBranchActions.checkoutRecentLocation(location);
}

void BridgeInspectorModel::deleteGitBranch(BridgeGitBranch branch) {
    m_gitBranchActions.deleteBranch(std::move(branch));
}

void BridgeInspectorModel::createGitBranch(const QString& startPoint) {
    // Only the start point is passed on. The name for the new branch goes to m_gitBranchActions
    // separately, through setGitNewBranchName.
    m_gitBranchActions.createBranch(startPoint);
}

void BridgeInspectorModel::moveGitChanges(const BridgeGitBranch& branch) {
    m_gitBranchActions.moveChanges(branch);
}

void BridgeInspectorModel::createGitBranchWithChanges(const BridgeGitBranch& start) {
    m_gitBranchActions.createBranchWithChanges(start);
}

void BridgeInspectorModel::createGitTag(BridgeGitCommit commit) {
    m_gitBranchActions.createTag(std::move(commit));
}

void BridgeInspectorModel::mergeGitRef(BridgeGitRef ref) {
    m_gitBranchActions.mergeRef(std::move(ref));
}

void BridgeInspectorModel::mergeGitBranchIntoCurrent(const BridgeGitBranch& branch) {
    m_gitBranchActions.mergeIntoCurrent(branch);
}

void BridgeInspectorModel::mergeCurrentGitBranch(BridgeGitBranch target) {
    m_gitBranchActions.mergeCurrentInto(std::move(target));
}

void BridgeInspectorModel::rebaseGitRef(BridgeGitRef ref) {
    m_gitBranchActions.rebase(std::move(ref));
}

void BridgeInspectorModel::cherryPickGitCommit(BridgeGitCommit commit) {
    m_gitBranchActions.cherryPick(std::move(commit));
}

void BridgeInspectorModel::abortGitOperation(BridgeGitRepositoryOperationState state) {
    m_gitBranchActions.abort(state);
}

// ---- What the diff views are handed

DiffLoaders BridgeInspectorModel::diffLoaders() {
    return m_previews.diffLoaders();
}

DiffPreviewActions BridgeInspectorModel::diffPreviewActions() {
    // A popover may still be on screen for a moment after the pane has gone.
    QPointer<BridgeInspectorModel> self(this);
    DiffPreviewActions actions;
    // Each action holds its own QPointer, which turns null when the model is destroyed, so a late
    // click then does nothing; a captured `this` would be left dangling. While the model lives,
    // the call goes through the same method that the pane itself uses.
    actions.stage = [self](const QList<BridgeGitScopedChange>& changes) {
        if (self)
            self->stageGitChanges(changes);
    };
    actions.unstage = [self](const QList<BridgeGitScopedChange>& changes) {
        if (self)
            self->unstageGitChanges(changes);
    };
    actions.discard = [self](const QList<BridgeGitScopedChange>& changes) {
        if (self)
            self->discardGitChanges(changes);
    };
    actions.stageHunk = [self](const BridgeGitScopedChange& change, const QByteArray& patch) {
        if (self)
            self->stageGitHunk(change, patch);
    };
    actions.revertHunk = [self](const BridgeGitScopedChange& change, const QByteArray& patch) {
        if (self)
            self->revertGitHunk(change, patch);
    };
    return actions;
}

} // namespace corvane
