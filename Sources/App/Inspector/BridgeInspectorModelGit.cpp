// The git side of the inspector model: snapshot refresh with its generations, the monitor, and the
// command flow every git action runs through.
#include "Inspector/BridgeInspectorModel.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitRefNameCheck.h"
#include "Git/GitSnapshotLoader.h"
#include "Git/GitText.h"
#include "Inspector/InspectorClock.h"
#include "Inspector/InspectorGitWorker.h"
#include "Localization/LocalizedText.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace corvane {
namespace {

// Loads repository snapshots and runs git commands for the inspector model in coroutines, then
// fits each result into the selections, the stash detail and the feedback text. Refreshes and
// commands both end in applySnapshot, which swaps the snapshot and drops selections it no longer
// backs. A refresh result must match the newest generation, the project and an uncancelled flag; a
// command result must match the project and its flag, or it is dropped. The stored task flags also
// mark work in progress, which holds back monitor refreshes and history paging.
Q_LOGGING_CATEGORY(lcInspector, "Corvane.Inspector")

} // namespace

void BridgeInspectorModel::logDropped(const char* what) const {
    qCInfo(lcInspector) << "dropped an outdated" << what << "result for" << projectIdentityKey();
}

QString BridgeInspectorModel::gitWorkTree() const {
    if (!m_gitSnapshot)
        return {};
    return m_gitSnapshot->gitRoot();
}

// ---- Refresh

void BridgeInspectorModel::refreshGitSnapshot(GitRefreshReason reason) {
    // A monitor tick gives way to a refresh already running. Any other reason cancels that refresh
    // and takes its place.
    if (reason == GitRefreshReason::monitor && (shouldDeferMonitorRefresh() || m_gitRefreshTask))
        return;
    cancel(m_gitRefreshTask);
    // The number advances before the project check, so a load still running for a project that has
    // since closed no longer owns the refresh state.
    m_gitRefreshGeneration += 1;
    const qint64 generation = m_gitRefreshGeneration;
    if (!m_project) {
        m_gitSnapshot.reset();
        m_isGitRefreshing = false;
        emit changed();
        return;
    }
    if (reason != GitRefreshReason::monitor)
        m_isGitRefreshing = true;
    CancellationFlag flag;
    m_gitRefreshTask = flag;
    runGitRefreshTask(flag, m_project->path, m_gitCommitHistoryLimit, m_project->id, generation, reason);
    emit changed();
}

void BridgeInspectorModel::runGitRefreshTask(CancellationFlag flag, QString path, qint64 limit,
                                             QUuid projectID, qint64 generation, GitRefreshReason reason) {
    // A QCoro task starts at once and keeps running after its handle is dropped, so nothing has to
    // hold it.
    auto task = refreshTask(std::move(flag), std::move(path), limit, projectID, generation, reason);
    Q_UNUSED(task);
}

// The arguments are taken by value because they must live in the coroutine frame across the await.
QCoro::Task<> BridgeInspectorModel::refreshTask(CancellationFlag flag, QString path, qint64 limit,
                                                QUuid projectID, qint64 generation, GitRefreshReason reason) {
    QPointer<BridgeInspectorModel> self(this);
    auto load = m_git.loadSnapshot(path, limit);
    const auto snapshot = co_await std::move(load);
    if (!self)
        co_return;
    // Two separate questions: whether the result still fits the project on show, and whether this
    // is the newest refresh. If refresh 6 starts while 5 is loading, 5 returns without ownership
    // and leaves the busy state to 6.
    const bool current =
        !flag.isCancelled() && m_project && m_project->id == projectID && m_project->path == path;
    const bool owner = m_gitRefreshGeneration == generation;
    if (current && owner) {
        applySnapshot(snapshot, reason);
    } else {
        logDropped("refresh");
        emit gitResultDropped();
    }
    // Ownership alone decides the cleanup. The newest refresh clears its busy state even when its
    // result was dropped, for example after a command cancelled it.
    if (owner) {
        if (reason != GitRefreshReason::monitor)
            m_isGitRefreshing = false;
        m_gitRefreshTask.reset();
        emit changed();
    }
}

bool BridgeInspectorModel::shouldDeferMonitorRefresh() const {
    // Task and progress cover slightly different spans: the progress text is set before the task
    // is stored and cleared before the task is reset.
    return m_gitCommandTask || m_gitCommandProgress || m_previews.isAnyShown();
}

void BridgeInspectorModel::applySnapshot(const BridgeGitRepositorySnapshot& snapshot,
                                         GitRefreshReason reason) {
    // The command's snapshot was read after its operations. A refresh still running may have read
    // the state before them and would put it back on screen.
    if (reason == GitRefreshReason::command)
        cancel(m_gitRefreshTask);
    m_gitSnapshot = snapshot;
    // When the previews return matches, these replace the selection, and an empty list clears it.
    // Without a return value the old selection stays and is only pruned below.
    if (const auto matches = m_previews.followSnapshot(snapshot)) {
        m_selectedGitChangeIDs.clear();
        for (const auto& change : *matches)
            m_selectedGitChangeIDs.insert(changeIDOf(change));
    }
    const auto scopedIDs = snapshot.scopedChangeIDs();
    // With A, B and C selected and only B and D in the snapshot, B remains; an anchor on A then
    // moves to B. If several remain, the new anchor is an arbitrary one, since the set has no
    // order.
    m_selectedGitChangeIDs.intersect(scopedIDs);
    if (m_selectedGitChangeIDs.isEmpty())
        m_gitSelectionAnchorID.reset();
    else if (m_gitSelectionAnchorID && !scopedIDs.contains(*m_gitSelectionAnchorID))
        m_gitSelectionAnchorID = *m_selectedGitChangeIDs.cbegin();
    if (m_selectedGitFlowCommitID && !snapshot.commitIDs().contains(*m_selectedGitFlowCommitID))
        m_selectedGitFlowCommitID.reset();
    if (m_selectedGitFlowRefID && !snapshot.refFullNames().contains(*m_selectedGitFlowRefID))
        m_selectedGitFlowRefID.reset();
    if (m_selectedGitStashID && !snapshot.stashRefNames().contains(*m_selectedGitStashID)) {
        m_selectedGitStashID.reset();
        clearGitStashDetail();
    } else if (m_selectedGitStashID && m_gitStashDetail &&
               m_gitStashDetail->stashID != *m_selectedGitStashID) {
        clearGitStashDetail();
    } else if (m_selectedGitStashID && (m_gitStashDetail || m_isGitStashDetailLoading)) {
        // A new stash renumbers the others: the selected name now stands for another stash, whose
        // files the detail shows instead.
        const auto selected = std::find_if(
            snapshot.stashEntries.cbegin(), snapshot.stashEntries.cend(),
            [&](const BridgeGitStashEntry& entry) { return entry.refName == *m_selectedGitStashID; });
        // While the detail is still loading there is none to ask, so the commit noted for the load
        // stands in. A snapshot arriving meanwhile then doesn't restart the load for the same
        // commit.
        const QString shown = m_gitStashDetail ? m_gitStashDetail->commitID : m_gitStashDetailCommitID;
        if (selected != snapshot.stashEntries.cend() && shown != selected->commitID)
            loadGitStashDetail(*selected);
    }
    emit snapshotApplied(reason);
    emit changed();
}

// ---- Monitor

void BridgeInspectorModel::updateGitMonitor() {
    // The monitor lives only while the git tab is selected and a project is open. Further calls
    // under those conditions leave the running loop alone.
    if (selectedTab() != BridgeInspectorTab::git || !m_project) {
        stopGitMonitor();
        return;
    }
    if (m_gitMonitorTask)
        return;
    CancellationFlag flag;
    m_gitMonitorTask = flag;
    auto task = monitorTask(flag);
    Q_UNUSED(task);
}

void BridgeInspectorModel::stopGitMonitor() {
    // The loop notices the cancelled flag only when its current sleep ends, and then returns
    // without refreshing.
    cancel(m_gitMonitorTask);
}

QCoro::Task<> BridgeInspectorModel::monitorTask(CancellationFlag flag) {
    QPointer<BridgeInspectorModel> self(this);
    InspectorClock& clock = m_clock;
    while (!flag.isCancelled()) {
        // Sleeping comes first, so starting the monitor loads nothing by itself;
        // refreshGitAndMonitor asks for the first load separately.
        auto sleep = clock.sleep(kMonitorInterval);
        co_await std::move(sleep);
        if (!self || flag.isCancelled())
            co_return;
        if (selectedTab() == BridgeInspectorTab::git && m_project)
            refreshGitSnapshot(GitRefreshReason::monitor);
    }
}

void BridgeInspectorModel::refreshGitAndMonitor() {
    refreshGitSnapshot(GitRefreshReason::manual);
    updateGitMonitor();
}

void BridgeInspectorModel::loadMoreGitHistory() {
    if (m_selectedGitNavigatorMode != BridgeGitNavigatorMode::repositories || m_gitRefreshTask ||
        m_gitCommandTask || !m_gitSnapshot)
        return;
    const qint64 loaded = m_gitSnapshot->commits.size();
    // Fewer commits than asked for means the history is exhausted. With a limit of 100, 60 loaded
    // commits end here, while 100 may have more behind them.
    if (loaded < m_gitCommitHistoryLimit)
        return;
    // After an action's reload more commits may be shown than the limit asks for: widen from what is
    // shown, so the history never gets shorter.
    m_gitCommitHistoryLimit = std::max(m_gitCommitHistoryLimit, loaded) + kHistoryStep;
    refreshGitSnapshot(GitRefreshReason::manual);
}

// ---- Command flow

void BridgeInspectorModel::beginGitCommand(const QString& title, BridgeGitCommandFeedbackTone tone) {
    // Clearing the instant disarms the wait of an earlier success, which would otherwise be free
    // to remove newer feedback.
    m_gitCommandSuccessExpiresAt.reset();
    m_gitCommandTitle = title;
    m_gitCommandTone = tone;
    m_gitCommandError.reset();
    m_gitCommandSuccess.reset();
    m_gitCommandProgress =
        localizedText(QStringLiteral("inspector.git.progress"), QStringLiteral("App"), {title});
    emit changed();
}

void BridgeInspectorModel::finishGitCommand(const std::optional<QString>& errorText) {
    m_gitCommandProgress.reset();
    // Both a missing and an empty text count as success.
    if (errorText && !errorText->isEmpty()) {
        m_gitCommandError = *errorText;
        m_gitCommandSuccess.reset();
        emit changed();
        return;
    }
    m_gitCommandError.reset();
    // The instant also identifies the wait: expireGitCommandSuccess removes the text only while
    // the member still holds this same value.
    const QDateTime expiresAt = m_clock.now().addMSecs(kSuccessDuration.count());
    m_gitCommandSuccessExpiresAt = expiresAt;
    const QString title =
        m_gitCommandTitle ? *m_gitCommandTitle : localizedText(QStringLiteral("inspector.git.operation"));
    m_gitCommandSuccess =
        localizedText(QStringLiteral("inspector.git.success"), QStringLiteral("App"), {title});
    // The coroutine runs at once up to its first suspension, so the instant and the text it checks
    // are set beforehand.
    auto task = expireGitCommandSuccess(expiresAt);
    Q_UNUSED(task);
    emit changed();
}

QCoro::Task<> BridgeInspectorModel::expireGitCommandSuccess(QDateTime expiresAt) {
    QPointer<BridgeInspectorModel> self(this);
    // An instant already past gives a wait of zero, not a negative one.
    const qint64 wait = std::max<qint64>(0, m_clock.now().msecsTo(expiresAt));
    auto sleep = m_clock.sleep(std::chrono::milliseconds(wait));
    co_await std::move(sleep);
    // A newer command replaced the instant, and with it this wait.
    if (!self || m_gitCommandSuccessExpiresAt != expiresAt || !m_gitCommandSuccess)
        co_return;
    m_gitCommandSuccess.reset();
    emit changed();
}

// Reports a failure directly, without a command run, as for a path refused before git starts. The
// expiry instant isn't reset here; a wait still pending finds no success text and returns.
void BridgeInspectorModel::showGitCommandError(const QString& message, const std::optional<QString>& title,
                                               BridgeGitCommandFeedbackTone tone) {
    m_gitCommandTitle = title;
    m_gitCommandTone = tone;
    m_gitCommandProgress.reset();
    m_gitCommandSuccess.reset();
    m_gitCommandError = message;
    emit changed();
}

void BridgeInspectorModel::runGitCommand(const BridgeGitOperation& operation, const QString& title) {
    startGitCommand(GitCommandRun(GitInspectorAction::runCommand, {operation}, title));
}

bool BridgeInspectorModel::confirmGitAction(const InspectorConfirmation& confirmation) {
    if (!m_project || !m_gitSnapshot)
        return false;
    // Project and root are noted before asking, so that consent given for one repository is never
    // applied to another opened meanwhile.
    const QUuid projectID = m_project->id;
    const QString root = m_gitSnapshot->root;
    QPointer<BridgeInspectorModel> self(this);
    // Without a confirmation handler the answer counts as no.
    const bool agreed = m_confirm && m_confirm(confirmation);
    // The question spun an event loop: the pane may be gone, or show another project by now.
    if (!self || !agreed)
        return false;
    return m_isShown && m_project && m_project->id == projectID && m_gitSnapshot &&
           m_gitSnapshot->root == root;
}

void BridgeInspectorModel::startGitCommand(GitCommandRun run) {
    if (!m_project || !m_gitSnapshot)
        return;
    // These are copied now because the snapshot may be replaced while the command runs. Operations
    // run in the work tree, while the reload starts from the snapshot's root.
    const QString snapshotRoot = m_gitSnapshot->root;
    const QString workTree = gitWorkTree();
    const QUuid projectID = m_project->id;
    if (run.title.isEmpty())
        run.title = localizedText(QString::fromLatin1(gitInspectorActionRow(run.action).titleKey));
    beginGitCommand(run.title, gitInspectorActionRow(run.action).tone);
    // Cancelling doesn't reach operations already handed to the worker, as the step never sees the
    // flag. It only makes commandTask drop their result.
    cancel(m_gitCommandTask);
    CancellationFlag flag;
    m_gitCommandTask = flag;
    auto task = commandTask(flag, projectID, snapshotRoot, workTree, std::move(run));
    Q_UNUSED(task);
}

QCoro::Task<> BridgeInspectorModel::commandTask(CancellationFlag flag, QUuid projectID, QString snapshotRoot,
                                                QString workTree, GitCommandRun run) {
    QPointer<BridgeInspectorModel> self(this);
    auto work = run.work;
    const auto operations = run.operations;
    // The step captures copies and not the model, which may be gone before the work ends. The run
    // itself stays in the coroutine for failureText and onSuccess.
    auto step = m_git.runStep(workTree, [work, operations, workTree, snapshotRoot] {
        GitCommandOutcome outcome;
        // A run with its own work function ignores the operations list.
        if (work) {
            outcome = work(workTree);
        } else {
            for (const auto& operation : operations) {
                outcome.result = runGitOperation(operation, workTree);
                // The first error stops the list. If the second of three operations fails, the
                // third never runs and the result holds the second's error.
                if (outcome.result->error)
                    break;
            }
        }
        // The reload happens after a failure too, because earlier operations may already have
        // changed the repository. It uses its own commit limit, not the model's history limit.
        outcome.snapshot = loadRepositorySnapshot(snapshotRoot, kCommandReloadLimit);
        return outcome;
    });
    const GitCommandOutcome outcome = co_await std::move(step);
    if (!self)
        co_return;
    // Progress and task are left untouched here, since after a newer startGitCommand they belong
    // to that command.
    if (flag.isCancelled() || !m_project || m_project->id != projectID) {
        logDropped("git command");
        emit gitResultDropped();
        co_return;
    }
    const auto failure = failureText(run, outcome);
    // The callback runs before applySnapshot, so m_gitSnapshot is still the old one and any
    // selection made here is checked against the new snapshot.
    if (!failure && run.onSuccess)
        run.onSuccess(outcome.snapshot);
    finishGitCommand(failure);
    applySnapshot(outcome.snapshot, GitRefreshReason::command);
    // Reset only after the snapshot is applied, so a monitor refresh stays deferred although the
    // progress text is already gone.
    m_gitCommandTask.reset();
    emit changed();
}

// Collects every reason the command counts as failed, one per line; no value means success. A git
// error and a conflict notice can appear together.
std::optional<QString> BridgeInspectorModel::failureText(const GitCommandRun& run,
                                                         const GitCommandOutcome& outcome) const {
    const auto& row = gitInspectorActionRow(run.action);
    QStringList lines;
    if (outcome.result && outcome.result->error)
        lines.append(gitErrorMessage(*outcome.result->error));
    switch (row.completion) {
    case GitCommandCompletion::plain:
        break;
    case GitCommandCompletion::conflictAware: {
        // Conflicts are read from the reloaded snapshot, not from git's error, so they are
        // reported even when the operation returned none.
        const auto changes = outcome.snapshot.scopedChanges();
        const bool conflicted = std::any_of(changes.begin(), changes.end(), [](const auto& change) {
            return change.kind == BridgeGitChangeKind::conflicted;
        });
        if (conflicted)
            lines.append(localizedText(QString::fromLatin1(row.conflictKey)));
        break;
    }
    case GitCommandCompletion::discard:
        if (!outcome.deletionFailures.isEmpty())
            lines.append(localizedText(QStringLiteral("inspector.git.error.deleteUntracked"),
                                       QStringLiteral("App"),
                                       {outcome.deletionFailures.join(QLatin1Char('\n'))}));
        break;
    }
    // These lines are added for every completion kind, and a single one turns an otherwise
    // successful result into a failure.
    lines.append(outcome.failureLines);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

// ---- Git actions

void BridgeInspectorModel::stageGitChanges(const QList<BridgeGitScopedChange>& changes) {
    if (!m_project || !m_gitSnapshot)
        return;
    QList<BridgeGitScopedChange> kept;
    // Only changes with an unstaged side can be staged; the rest of a mixed selection is skipped
    // silently.
    for (const auto& change : changes)
        if (change.isUnstaged())
            kept.append(change);
    const auto paths = uniqueChangePaths(kept);
    if (paths.isEmpty())
        return;
    // One unreadable path refuses the whole batch before git runs, so nothing is staged in part.
    if (const auto unreadable = firstUnreadableGitPath(paths)) {
        showGitCommandError(localizedText(QStringLiteral("inspector.git.unreadableName.action"),
                                          QStringLiteral("App"), {*unreadable}));
        return;
    }
    startGitCommand(GitCommandRun(GitInspectorAction::stage, {GitOp::Stage{paths}}));
}

// Mirrors stageGitChanges for the staged scope, with the same silent skipping and the same refusal
// of the whole batch.
void BridgeInspectorModel::unstageGitChanges(const QList<BridgeGitScopedChange>& changes) {
    if (!m_project || !m_gitSnapshot)
        return;
    QList<BridgeGitScopedChange> kept;
    for (const auto& change : changes)
        if (change.scope == BridgeGitChangeScope::staged)
            kept.append(change);
    const auto paths = uniqueChangePaths(kept);
    if (paths.isEmpty())
        return;
    if (const auto unreadable = firstUnreadableGitPath(paths)) {
        showGitCommandError(localizedText(QStringLiteral("inspector.git.unreadableName.action"),
                                          QStringLiteral("App"), {*unreadable}));
        return;
    }
    startGitCommand(GitCommandRun(GitInspectorAction::unstage, {GitOp::Unstage{paths}}));
}

void BridgeInspectorModel::checkoutGitBranch(const BridgeGitBranch& branch) {
    // Git would take a branch name that starts with a dash as an option, so such a name is
    // ignored, as is the branch already checked out.
    if (!m_project || !m_gitSnapshot || branch.isCurrent || looksLikeOption(branch.name))
        return;
    const QString title =
        localizedText(QStringLiteral("inspector.git.checkout"), QStringLiteral("App"), {branch.name});
    // The local form is the default, and a remote branch replaces it with a checkout that sets up
    // tracking.
    BridgeGitOperation operation = GitOp::CheckoutLocal{branch.name};
    if (branch.kind == BridgeGitBranchKind::remote)
        operation = GitOp::CheckoutRemoteTracking{branch.name};
    startGitCommand(GitCommandRun(GitInspectorAction::checkoutBranch, {operation}, title));
}

} // namespace corvane
