#include "Inspector/BridgeInspectorModel.h"

#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorSettings.h"
#include "Inspector/TerminalLaunchRequestList.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Process/BridgeTerminalSession.h"
#include "Terminal/BridgeTerminalController.h"

#include <QSignalBlocker>

namespace corvane {

BridgeInspectorModel::BridgeInspectorModel(std::optional<RemoteProject> project, Services services,
                                           QObject* parent)
    : QObject(parent), m_project(std::move(project)), m_settings(services.settings),
      m_terminal(services.terminal), m_launchRequests(services.launchRequests), m_git(services.git),
      m_clock(services.clock), m_desktop(services.desktop), m_confirm(std::move(services.confirm)) {
    m_observedTab = selectedTab();
    m_observedProjectKey = projectIdentityKey();
    // The window writes the tab when a script asks for the terminal; a hand edit of the file counts too.
    connect(&m_settings, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == InspectorSettings::selectedTab.name())
            syncSelectedTab();
    });
    connect(&m_launchRequests, &TerminalLaunchRequestList::changed, this, [this] {
        if (m_isShown)
            consumeTerminalLaunchRequests();
    });
    connect(&m_terminal, &BridgeTerminalController::changed, this, &BridgeInspectorModel::changed);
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
    cancel(m_fileRefreshTask);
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
    if (selectedTab() != BridgeInspectorTab::terminal) {
        m_terminal.stopAllSessions();
    } else if (m_project) {
        m_terminal.resetShellTab();
        if (const auto tab = m_terminal.selectedTab())
            tab->session->startTerminalProcess(m_project->path);
    } else {
        m_terminal.stopAllSessions();
    }
    emit changed();
}

void BridgeInspectorModel::resetForProjectChange() {
    cancel(m_fileRefreshTask);
    cancel(m_gitRefreshTask);
    m_gitRefreshGeneration += 1;
    cancel(m_gitCommandTask);
    cancel(m_gitStashDetailTask);
    m_gitSnapshot.reset();
    m_isGitRefreshing = false;
    m_previewItem.reset();
    m_selectedGitChangeIDs.clear();
    m_gitDiffPreview.reset();
    m_gitCommitChangesPreview.reset();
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
    m_expandedFileIDs.clear();
    m_terminal.resetShellTab();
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
        m_terminal.stopAllSessions();
        m_previewItem.reset();
        return;
    }
    switch (tab) {
    case BridgeInspectorTab::terminal:
        stopGitMonitor();
        if (const auto selected = m_terminal.selectedTab())
            startShownSession(selected, m_project->path);
        m_previewItem.reset();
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
    if (m_terminal.selectedTabID() || m_terminal.tabs().isEmpty())
        return;
    m_terminal.selectTab(m_terminal.tabs().front(), std::nullopt, false);
}

void BridgeInspectorModel::consumeTerminalLaunchRequests() {
    if (m_launchRequests.requests().isEmpty())
        return;
    // The tab reaction runs once the new tabs exist, as after the next drawing of the pane: it then
    // finds the last request's tab selected instead of starting a shell in the tab selected before.
    m_holdTabReaction = true;
    (void)InspectorSettings::selectedTab.write(m_settings, toString(BridgeInspectorTab::terminal));
    ensureTerminalTabSelection();
    const auto requests = m_launchRequests.takeAll();
    for (const auto& request : requests)
        m_terminal.openLaunchRequest(request);
    m_holdTabReaction = false;
    syncSelectedTab();
    emit changed();
}

static bool terminalTabVisible(const BridgeInspectorModel& model) {
    return model.selectedTab() == BridgeInspectorTab::terminal;
}

void BridgeInspectorModel::selectTerminalTab(const BridgeTerminalTabPointer& tab) {
    if (!tab)
        return;
    m_terminal.selectTab(tab, m_project ? std::optional(m_project->path) : std::nullopt,
                         terminalTabVisible(*this));
}

void BridgeInspectorModel::addTerminalTab(const QString& title) {
    m_terminal.addTab(title, m_project ? std::optional(m_project->path) : std::nullopt,
                      terminalTabVisible(*this));
}

void BridgeInspectorModel::closeTerminalTab(const BridgeTerminalTabPointer& tab) {
    if (tab)
        m_terminal.closeTab(tab);
}

void BridgeInspectorModel::stopTerminalSession() {
    if (const auto tab = m_terminal.selectedTab())
        tab->session->stop();
}

void BridgeInspectorModel::restartTerminalSession() {
    const auto tab = m_terminal.selectedTab();
    if (!m_project || !tab)
        return;
    tab->session->stop();
    // A script's tab goes away when stopped: starting a shell in its session would leave one running
    // that no tab shows. Only a tab that is still there gets its new shell.
    if (!m_terminal.tabs().contains(tab))
        return;
    tab->session->startTerminalProcess(m_project->path);
}

void BridgeInspectorModel::startTerminalSessionOnAppear(const BridgeTerminalTabPointer& tab) {
    if (!tab)
        return;
    startShownSession(tab, m_project ? m_project->path : QString());
}

// A shown tab's shell runs in the project folder. A script's tab that still runs is left alone: it may
// run in a folder of its own, and a fresh shell there would end the script.
void BridgeInspectorModel::startShownSession(const BridgeTerminalTabPointer& tab, const QString& directory) {
    if (tab->closesWhenStopped && tab->session->isRunning())
        return;
    tab->session->startTerminalProcess(directory);
}

// ---- Files tab

void BridgeInspectorModel::setPreviewItem(const std::optional<BridgeInspectorFileNode>& item) {
    m_previewItem = item;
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
    m_gitDiffPreview = request;
    emit changed();
}

void BridgeInspectorModel::setGitCommitChangesPreview(
    const std::optional<BridgeGitCommitChangesPreviewRequest>& request) {
    m_gitCommitChangesPreview = request;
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
    m_gitCommitChangesPreview =
        BridgeGitCommitChangesPreviewRequest{m_gitSnapshot->gitRoot(), commitID, title};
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
