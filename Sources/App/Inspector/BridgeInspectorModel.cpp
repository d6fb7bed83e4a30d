#include "Inspector/BridgeInspectorModel.h"

#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorSettings.h"
#include "Inspector/TerminalLaunchRequestList.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Terminal/BridgeTerminalController.h"

#include <QSignalBlocker>

namespace corvane {

BridgeInspectorModel::BridgeInspectorModel(std::optional<RemoteProject> project, Services services,
                                           QObject* parent)
    : QObject(parent), m_project(std::move(project)), m_settings(services.settings), m_git(services.git),
      m_clock(services.clock), m_desktop(services.desktop), m_confirm(std::move(services.confirm)),
      m_terminalOps(
          services.terminal, services.launchRequests, [this] { return m_project; },
          [this] { return selectedTab() == BridgeInspectorTab::terminal; }),
      m_filesTree(services.git, [this] { return m_project; }), m_previews(services.git) {
    m_observedTab = selectedTab();
    m_observedProjectKey = projectIdentityKey();
    // The window writes the tab when a script asks for the terminal; a hand edit of the file counts too.
    connect(&m_settings, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == InspectorSettings::selectedTab.name())
            syncSelectedTab();
    });
    connect(&services.launchRequests, &TerminalLaunchRequestList::changed, this, [this] {
        if (m_isShown)
            consumeTerminalLaunchRequests();
    });
    connect(&services.terminal, &BridgeTerminalController::changed, this, &BridgeInspectorModel::changed);
    connect(&m_filesTree, &InspectorFilesTree::changed, this, &BridgeInspectorModel::changed);
}

BridgeInspectorModel::~BridgeInspectorModel() {
    // Whoever still listens is being torn down with the pane: the last cancellations are not news.
    const QSignalBlocker quiet(this);
    if (m_isShown)
        cancelInspectorTasks();
}

void BridgeInspectorModel::cancel(TaskHandle& handle) {
    if (handle)
        handle->cancel();
    handle.reset();
}

// ---- Lifecycle

void BridgeInspectorModel::appear() {
    if (m_isShown)
        return;
    m_isShown = true;
    m_observedTab = selectedTab();
    m_observedProjectKey = projectIdentityKey();
    refreshFileTree();
    ensureTerminalTabSelection();
    consumeTerminalLaunchRequests();
    updateGitTabContentShown();
    emit changed();
}

void BridgeInspectorModel::cancelInspectorTasks() {
    m_isShown = false;
    m_gitTabContentShown = false;
    m_filesTree.cancel();
    cancel(m_gitRefreshTask);
    m_gitRefreshGeneration += 1;
    m_isGitRefreshing = false;
    cancel(m_gitCommandTask);
    cancel(m_gitStashDetailTask);
    cancel(m_gitMonitorTask);
    emit changed();
}

QString BridgeInspectorModel::projectIdentityKey() const {
    if (!m_project)
        return QStringLiteral("none");
    return canonicalUuidString(m_project->id) + QLatin1Char('|') + m_project->path;
}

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
    resetForProjectChange();
    refreshFileTree();
    refreshGitSnapshot(GitRefreshReason::manual);
    updateGitMonitor();
    m_terminalOps.followProjectChange(selectedTab() == BridgeInspectorTab::terminal);
    emit changed();
}

void BridgeInspectorModel::resetForProjectChange() {
    m_filesTree.reset();
    cancel(m_gitRefreshTask);
    m_gitRefreshGeneration += 1;
    cancel(m_gitCommandTask);
    cancel(m_gitStashDetailTask);
    m_gitSnapshot.reset();
    m_isGitRefreshing = false;
    m_previews.reset();
    m_selectedGitChangeIDs.clear();
    m_gitSelectionAnchorID.reset();
    m_selectedGitFlowCommitID.reset();
    m_selectedGitFlowRefID.reset();
    m_selectedGitStashID.reset();
    clearGitStashDetail();
    m_gitStashMessage.clear();
    m_gitNewBranchName.clear();
    m_gitNewTagName.clear();
    m_gitCommandError.reset();
    m_gitCommandProgress.reset();
    m_gitCommandSuccess.reset();
    m_gitCommandTitle.reset();
    m_gitCommandTone = BridgeGitCommandFeedbackTone::safe;
    m_gitCommitMessage.clear();
    m_gitCommitHistoryLimit = kHistoryStep;
    m_terminalOps.resetShellTab();
}

QString BridgeInspectorModel::selectedTabRaw() const {
    return InspectorSettings::selectedTab.read(m_settings);
}

BridgeInspectorTab BridgeInspectorModel::selectedTab() const {
    return parseBridgeInspectorTab(selectedTabRaw()).value_or(BridgeInspectorTab::files);
}

void BridgeInspectorModel::setSelectedTab(BridgeInspectorTab tab) {
    (void)InspectorSettings::selectedTab.write(m_settings, toString(tab));
    syncSelectedTab();
}

void BridgeInspectorModel::syncSelectedTab() {
    if (m_holdTabReaction)
        return;
    const auto tab = selectedTab();
    if (tab == m_observedTab)
        return;
    m_observedTab = tab;
    emit selectedTabChanged(tab);
    if (m_isShown) {
        handleSelectedTabChange(tab);
        updateGitTabContentShown();
    }
    emit changed();
}

void BridgeInspectorModel::handleSelectedTabChange(BridgeInspectorTab tab) {
    if (!m_project) {
        m_terminalOps.stopAll();
        m_previews.setFileItem(std::nullopt);
        return;
    }
    switch (tab) {
    case BridgeInspectorTab::terminal:
        stopGitMonitor();
        m_terminalOps.showSelected(m_project->path);
        m_previews.setFileItem(std::nullopt);
        break;
    case BridgeInspectorTab::git:
        refreshGitSnapshot(GitRefreshReason::manual);
        updateGitMonitor();
        break;
    case BridgeInspectorTab::files:
        stopGitMonitor();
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
    if (shown == m_gitTabContentShown)
        return;
    m_gitTabContentShown = shown;
    if (shown)
        refreshGitAndMonitor();
    else
        stopGitMonitor();
}

void BridgeInspectorModel::handleApplicationDidBecomeActive() {
    if (!m_isShown || selectedTab() != BridgeInspectorTab::git || !m_project)
        return;
    refreshGitSnapshot(GitRefreshReason::manual);
    updateGitMonitor();
}

// ---- Terminal tab

void BridgeInspectorModel::ensureTerminalTabSelection() {
    m_terminalOps.ensureSelection();
}

void BridgeInspectorModel::consumeTerminalLaunchRequests() {
    if (!m_terminalOps.hasLaunchRequests())
        return;
    // The tab reaction runs once the new tabs exist, as after the next drawing of the pane: it then
    // finds the last request's tab selected instead of starting a shell in the tab selected before.
    m_holdTabReaction = true;
    (void)InspectorSettings::selectedTab.write(m_settings, toString(BridgeInspectorTab::terminal));
    m_terminalOps.openLaunchRequests();
    m_holdTabReaction = false;
    syncSelectedTab();
    emit changed();
}

void BridgeInspectorModel::selectTerminalTab(const BridgeTerminalTabPointer& tab) {
    m_terminalOps.select(tab);
}

void BridgeInspectorModel::addTerminalTab(const QString& title) {
    m_terminalOps.add(title);
}

void BridgeInspectorModel::closeTerminalTab(const BridgeTerminalTabPointer& tab) {
    m_terminalOps.close(tab);
}

void BridgeInspectorModel::stopTerminalSession() {
    m_terminalOps.stopSelected();
}

void BridgeInspectorModel::restartTerminalSession() {
    m_terminalOps.restartSelected();
}

void BridgeInspectorModel::startTerminalSessionOnAppear(const BridgeTerminalTabPointer& tab) {
    m_terminalOps.startOnAppear(tab);
}

// ---- Files tab

void BridgeInspectorModel::refreshFileTree() {
    m_filesTree.refresh();
}

void BridgeInspectorModel::setFileExpanded(const QString& id, bool expanded) {
    m_filesTree.setExpanded(id, expanded);
}

void BridgeInspectorModel::setPreviewItem(const std::optional<BridgeInspectorFileNode>& item) {
    m_previews.setFileItem(item);
    emit changed();
}

// ---- Git tab state

void BridgeInspectorModel::setSelectedGitNavigatorMode(BridgeGitNavigatorMode mode) {
    m_selectedGitNavigatorMode = mode;
    emit changed();
}

void BridgeInspectorModel::setSelectedGitChangeIDs(const QSet<BridgeGitChangeID>& ids) {
    m_selectedGitChangeIDs = ids;
    emit changed();
}

void BridgeInspectorModel::setGitSelectionAnchorID(const std::optional<BridgeGitChangeID>& id) {
    m_gitSelectionAnchorID = id;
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

void BridgeInspectorModel::setGitStashMessage(const QString& text) {
    m_gitStashMessage = text;
}
void BridgeInspectorModel::setGitNewBranchName(const QString& text) {
    m_gitNewBranchName = text;
}
void BridgeInspectorModel::setGitNewTagName(const QString& text) {
    m_gitNewTagName = text;
}
void BridgeInspectorModel::setGitCommitMessage(const QString& text) {
    m_gitCommitMessage = text;
}

// ---- Derived values

std::optional<BridgeGitCommandFeedback> BridgeInspectorModel::gitCommandFeedback() const {
    using Status = BridgeGitCommandFeedback::Status;
    if (m_gitCommandProgress)
        return BridgeGitCommandFeedback{Status::progress, *m_gitCommandProgress, m_gitCommandTone};
    if (m_gitCommandError)
        return BridgeGitCommandFeedback{Status::failure, *m_gitCommandError, m_gitCommandTone};
    if (m_gitCommandSuccess)
        return BridgeGitCommandFeedback{Status::success, *m_gitCommandSuccess, m_gitCommandTone};
    return std::nullopt;
}

std::optional<BridgeGitRef> BridgeInspectorModel::selectedGitFlowRef() const {
    if (!m_selectedGitFlowRefID || !m_gitSnapshot)
        return std::nullopt;
    for (const auto& ref : m_gitSnapshot->refs)
        if (ref.fullName == *m_selectedGitFlowRefID)
            return ref;
    return std::nullopt;
}

bool BridgeInspectorModel::canLoadMoreCommits() const {
    return m_gitSnapshot && m_gitSnapshot->commits.size() >= m_gitCommitHistoryLimit;
}

bool BridgeInspectorModel::canCommit() const {
    return m_gitSnapshot && m_gitSnapshot->stagedFileCount() > 0;
}

bool BridgeInspectorModel::canCreateBranchWithChanges() const {
    return m_gitSnapshot && !m_gitSnapshot->scopedChanges().isEmpty();
}

bool BridgeInspectorModel::canCreateGitStash() const {
    return !gitStashTargetChanges().isEmpty();
}

QList<BridgeGitScopedChange> BridgeInspectorModel::gitStashTargetChanges() const {
    if (!m_gitSnapshot)
        return {};
    QList<BridgeGitScopedChange> selected;
    QList<BridgeGitScopedChange> unstaged;
    for (const auto& change : m_gitSnapshot->scopedChanges()) {
        if (!change.isUnstaged())
            continue;
        unstaged.append(change);
        if (m_selectedGitChangeIDs.contains(changeIDOf(change)))
            selected.append(change);
    }
    if (!selected.isEmpty())
        return selected;
    if (!m_selectedGitChangeIDs.isEmpty())
        return {};
    return unstaged;
}

QString BridgeInspectorModel::gitStashCreateTitle() const {
    qint64 count = 0;
    if (m_gitSnapshot)
        for (const auto& change : m_gitSnapshot->scopedChanges())
            if (change.isUnstaged() && m_selectedGitChangeIDs.contains(changeIDOf(change)))
                ++count;
    if (count == 0)
        return localizedText(QStringLiteral("inspector.git.stash.createAll"));
    return localizedCountText(QStringLiteral("inspector.git.stash.createSelected"), count);
}

QList<BridgeGitScopedChange>
BridgeInspectorModel::gitContextChanges(const BridgeGitScopedChange& change,
                                        const BridgeGitRepositorySnapshot& snapshot) const {
    if (!m_selectedGitChangeIDs.contains(changeIDOf(change)))
        return {change};
    QList<BridgeGitScopedChange> changes;
    for (const auto& candidate : snapshot.scopedChanges())
        if (m_selectedGitChangeIDs.contains(changeIDOf(candidate)))
            changes.append(candidate);
    return changes;
}

// ---- Git tab operations

void BridgeInspectorModel::selectGitFlowCommit(const BridgeGitCommit& commit) {
    m_selectedGitFlowCommitID = commit.id;
    m_selectedGitFlowRefID.reset();
    emit changed();
}

void BridgeInspectorModel::selectGitFlowRef(const BridgeGitRef& ref) {
    m_selectedGitFlowRefID = ref.fullName;
    m_selectedGitFlowCommitID = ref.commitID;
    emit changed();
}

void BridgeInspectorModel::copyGitIdentifier(const QString& text) {
    m_desktop.copyText(text);
}

void BridgeInspectorModel::showGitCommitChanges(const QString& commitID, const QString& title) {
    if (!m_gitSnapshot)
        return;
    m_previews.setCommitChanges(
        BridgeGitCommitChangesPreviewRequest{m_gitSnapshot->gitRoot(), commitID, title});
    emit changed();
}

void BridgeInspectorModel::dismissGitCommandFeedback() {
    m_gitCommandSuccess.reset();
    m_gitCommandError.reset();
    emit changed();
}

void BridgeInspectorModel::clearGitStashDetail() {
    cancel(m_gitStashDetailTask);
    m_gitStashDetail.reset();
    m_gitStashDetailError.reset();
    m_isGitStashDetailLoading = false;
}

} // namespace corvane
