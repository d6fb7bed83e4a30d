// The git actions of the inspector: changes and hunks, commit and push, stashes, branches and history.
// Each checks what it needs, asks where it destroys work, and runs through the command flow.
#include "Inspector/BridgeInspectorModel.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitOutputParsers.h"
#include "Git/GitRefNameCheck.h"
#include "Git/GitSnapshotLoader.h"
#include "Git/GitText.h"
#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorGitWorker.h"
#include "Inspector/UntrackedRemoval.h"
#include "Localization/LocalizedText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace corvane {
namespace {

QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

QList<BridgeGitScopedChange> withScope(const QList<BridgeGitScopedChange>& changes,
                                       std::initializer_list<BridgeGitChangeScope> scopes) {
    QList<BridgeGitScopedChange> kept;
    for (const auto& change : changes)
        if (std::find(scopes.begin(), scopes.end(), change.scope) != scopes.end())
            kept.append(change);
    return kept;
}

QString currentName(const BridgeGitRepositorySnapshot& snapshot) {
    return snapshot.branch && !snapshot.branch->isEmpty() ? *snapshot.branch : text("inspector.git.detached");
}

QString commitSummary(const BridgeGitCommit& commit) {
    return commit.subject.isEmpty() ? commit.id : commit.subject;
}

enum class RefKind { branch, tag };

// Why a typed branch or tag name cannot be used, or nothing when it can: an empty name asks for one, and
// any other refused name is called not valid, so "a..b" does not read as a missing name.
std::optional<QString> refNameRefusal(const QString& name, RefKind kind) {
    if (isAcceptableRefName(name))
        return std::nullopt;
    const bool tag = kind == RefKind::tag;
    if (name.isEmpty())
        return text(tag ? "inspector.git.tag.create.needsName" : "inspector.git.branch.create.needsName");
    return text(tag ? "inspector.git.tag.create.invalidName" : "inspector.git.branch.create.invalidName",
                {name});
}

} // namespace

// ---- Selection and preview

bool BridgeInspectorModel::isGitChangeSelected(const BridgeGitScopedChange& change) const {
    return m_selectedGitChangeIDs.contains(changeIDOf(change));
}

std::optional<QSet<BridgeGitChangeID>>
BridgeInspectorModel::gitRangeSelection(const BridgeGitScopedChange& change,
                                        const BridgeGitRepositorySnapshot& snapshot) {
    QList<BridgeGitChangeID> ids;
    for (const auto& scoped : snapshot.scopedChanges())
        ids.append(changeIDOf(scoped));
    const auto id = changeIDOf(change);
    const qsizetype clicked = ids.indexOf(id);
    const qsizetype anchor = ids.indexOf(m_gitSelectionAnchorID.value_or(id));
    if (clicked < 0 || anchor < 0) {
        m_gitSelectionAnchorID = id;
        return std::nullopt;
    }
    QSet<BridgeGitChangeID> range;
    for (qsizetype index = std::min(anchor, clicked); index <= std::max(anchor, clicked); ++index)
        range.insert(ids[index]);
    return range;
}

void BridgeInspectorModel::selectGitChange(const BridgeGitScopedChange& change,
                                           const BridgeGitRepositorySnapshot& snapshot,
                                           Qt::KeyboardModifiers modifiers) {
    const auto id = changeIDOf(change);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool toggle = modifiers.testFlag(Qt::ControlModifier);
    std::optional<QSet<BridgeGitChangeID>> range;
    if (shift)
        range = gitRangeSelection(change, snapshot);
    if (range) {
        m_selectedGitChangeIDs = toggle ? m_selectedGitChangeIDs.unite(*range) : *range;
        if (!m_gitSelectionAnchorID)
            m_gitSelectionAnchorID = id;
    } else if (toggle) {
        if (!m_selectedGitChangeIDs.remove(id))
            m_selectedGitChangeIDs.insert(id);
        m_gitSelectionAnchorID = id;
    } else {
        m_selectedGitChangeIDs = {id};
        m_gitSelectionAnchorID = id;
    }
    m_previews.setDiff(std::nullopt);
    emit changed();
}

void BridgeInspectorModel::previewGitChanges(const QList<BridgeGitScopedChange>& changes,
                                             const BridgeGitRepositorySnapshot& snapshot) {
    if (changes.isEmpty())
        return;
    m_selectedGitChangeIDs.clear();
    for (const auto& change : changes)
        m_selectedGitChangeIDs.insert(changeIDOf(change));
    m_gitSelectionAnchorID = changeIDOf(changes.front());
    m_previews.showDiff(snapshot.gitRoot(), changes);
    emit changed();
}

// ---- Change actions

void BridgeInspectorModel::discardGitChanges(QList<BridgeGitScopedChange> changes) {
    if (!m_project || !m_gitSnapshot)
        return;
    const auto targets =
        withScope(changes, {BridgeGitChangeScope::workingTree, BridgeGitChangeScope::untracked});
    const QStringList tracked = uniqueChangePaths(withScope(targets, {BridgeGitChangeScope::workingTree}));
    QStringList untracked = uniqueChangePaths(withScope(targets, {BridgeGitChangeScope::untracked}));
    if (tracked.isEmpty() && untracked.isEmpty())
        return;
    if (const auto unreadable = firstUnreadableGitPath(tracked + untracked)) {
        showGitCommandError(text("inspector.git.unreadableName.action", {*unreadable}));
        return;
    }
    if (!confirmGitAction(
            {text("inspector.git.discard.title"),
             localizedCountText(QStringLiteral("inspector.git.discard.message"), targets.size()),
             text("inspector.git.discard.confirm"), text("inspector.git.discard.cancel"), true}))
        return;
    // A file staged meanwhile is no longer untracked: removing it now would lose work nobody agreed to.
    QSet<QString> nowTracked;
    for (const auto& change : m_gitSnapshot->scopedChanges())
        if (change.scope != BridgeGitChangeScope::untracked)
            nowTracked.insert(change.path);
    untracked.removeIf([&](const QString& path) { return nowTracked.contains(path); });
    if (tracked.isEmpty() && untracked.isEmpty())
        return;
    GitCommandRun run(GitInspectorAction::discard, {});
    run.work = [tracked, untracked](const QString& workTree) {
        GitCommandOutcome outcome;
        if (!tracked.isEmpty())
            outcome.result = runGitOperation(GitOp::Discard{tracked}, workTree);
        for (const QString& path : untracked)
            if (const auto failure = removeUntrackedPath(path, workTree))
                outcome.deletionFailures.append(*failure);
        return outcome;
    };
    startGitCommand(std::move(run));
}

void BridgeInspectorModel::openGitMergeTool(const QList<BridgeGitScopedChange>& changes) {
    QList<BridgeGitScopedChange> conflicted;
    for (const auto& change : changes)
        if (change.kind == BridgeGitChangeKind::conflicted)
            conflicted.append(change);
    const QStringList paths = uniqueChangePaths(conflicted);
    if (paths.isEmpty())
        return;
    if (const auto unreadable = firstUnreadableGitPath(paths)) {
        showGitCommandError(text("inspector.git.unreadableName.action", {*unreadable}));
        return;
    }
    runGitCommand(GitOp::MergeTool{paths}, text("inspector.git.action.openMergeTool"));
}

namespace {

// The changed files that exist, each once, as local file addresses below `root`.
QList<QUrl> existingChangedFiles(const QList<BridgeGitScopedChange>& changes, const QString& root) {
    QList<QUrl> urls;
    QSet<QString> seen;
    for (const auto& change : changes) {
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + change.path);
        if (!seen.contains(path) && QFileInfo::exists(path)) {
            seen.insert(path);
            urls.append(QUrl::fromLocalFile(path));
        }
    }
    return urls;
}

} // namespace

void BridgeInspectorModel::openChangedFiles(const QList<BridgeGitScopedChange>& changes) {
    if (!m_gitSnapshot)
        return;
    const auto urls = existingChangedFiles(changes, gitWorkTree());
    if (!urls.isEmpty())
        m_desktop.open(urls);
}

void BridgeInspectorModel::revealChangedFiles(const QList<BridgeGitScopedChange>& changes) {
    if (!m_gitSnapshot)
        return;
    const QString root = gitWorkTree();
    const auto urls = existingChangedFiles(changes, root);
    if (!urls.isEmpty()) {
        m_desktop.reveal(urls);
        return;
    }
    // Nothing left to select: show the folders they were in.
    QSet<QString> folders;
    for (const auto& change : changes)
        folders.insert(QFileInfo(QDir::cleanPath(root + QLatin1Char('/') + change.path)).absolutePath());
    for (const QString& folder : folders)
        if (QFileInfo(folder).isDir())
            m_desktop.reveal({QUrl::fromLocalFile(folder)});
}

void BridgeInspectorModel::stageGitHunk(const BridgeGitScopedChange& change, const QString& patch) {
    if (!m_project || !m_gitSnapshot || change.scope != BridgeGitChangeScope::workingTree)
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::stageHunk, {GitOp::StageHunk{patch}}));
}

void BridgeInspectorModel::revertGitHunk(const BridgeGitScopedChange& change, const QString& patch) {
    if (!m_project || !m_gitSnapshot || change.scope == BridgeGitChangeScope::untracked)
        return;
    startGitCommand(
        GitCommandRun(GitInspectorAction::revertHunk, {GitOp::ReverseApplyHunk{patch, change.scope}}));
}

// ---- Commit and push

void BridgeInspectorModel::pushGitBranch(const BridgeGitPushRequest& request) {
    if (!m_gitSnapshot || !m_gitSnapshot->branch)
        return;
    const auto& remotes = m_gitSnapshot->remotes;
    const bool known = std::any_of(remotes.begin(), remotes.end(), [&](const BridgeGitRemote& remote) {
        return remote.name == request.remoteName && !looksLikeOption(remote.name);
    });
    if (!known) {
        showGitCommandError(text("inspector.git.push.noRemote"));
        return;
    }
    const QString branch = *m_gitSnapshot->branch;
    if (looksLikeOption(branch))
        return;
    if (request.usesCurrentBranchName) {
        runGitCommand(GitOp::PushSetUpstream{request.remoteName, branch}, text("inspector.git.action.push"));
        return;
    }
    if (const auto refused = refNameRefusal(request.targetBranchName, RefKind::branch)) {
        showGitCommandError(*refused);
        return;
    }
    runGitCommand(GitOp::PushSetUpstreamTo{request.remoteName, branch, request.targetBranchName},
                  text("inspector.git.action.push"));
}

void BridgeInspectorModel::commitGitChanges(const QString& message) {
    if (!m_project || !m_gitSnapshot)
        return;
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty()) {
        showGitCommandError(text("inspector.git.commit.needsMessage"));
        return;
    }
    if (m_gitSnapshot->stagedFileCount() == 0)
        return;
    GitCommandRun run(GitInspectorAction::commit, {GitOp::Commit{trimmed}});
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_gitCommitMessage.clear(); };
    startGitCommand(std::move(run));
}

// ---- Stashes

void BridgeInspectorModel::createGitStash() {
    if (!m_project || !m_gitSnapshot)
        return;
    const QStringList paths = uniqueChangePaths(gitStashTargetChanges());
    if (paths.isEmpty())
        return;
    if (const auto unreadable = firstUnreadableGitPath(paths)) {
        showGitCommandError(text("inspector.git.unreadableName.action", {*unreadable}));
        return;
    }
    const QString message = m_gitStashMessage.trimmed();
    GitCommandRun run(GitInspectorAction::createStash,
                      {GitOp::CreateStash{message.isEmpty() ? std::nullopt : std::optional(message), paths}});
    run.onSuccess = [this](const BridgeGitRepositorySnapshot& snapshot) {
        m_gitStashMessage.clear();
        m_selectedGitStashID = snapshot.stashEntries.isEmpty()
                                   ? std::nullopt
                                   : std::optional(snapshot.stashEntries.front().refName);
    };
    startGitCommand(std::move(run));
}

// Runs `operation` on `entry` only while its name still points at that stash: another program may have
// stashed meanwhile, and "stash@{0}" would then name another stash.
void BridgeInspectorModel::runStashCommand(GitInspectorAction action, const BridgeGitStashEntry& entry,
                                           BridgeGitOperation operation, bool keepsSelection) {
    GitCommandRun run(action, {});
    const QString movedText = text("inspector.git.stash.moved", {entry.refName});
    run.work = [entry, operation, movedText](const QString& workTree) {
        GitCommandOutcome outcome;
        const auto listing = runGitOperation(GitOp::StashList{}, workTree);
        const auto entries = parseStashList(listing.stdout);
        const auto current =
            std::find_if(entries.begin(), entries.end(), [&](const BridgeGitStashEntry& candidate) {
                return candidate.refName == entry.refName;
            });
        if (listing.error || current == entries.end() || current->commitID != entry.commitID) {
            outcome.failureLines.append(movedText);
            return outcome;
        }
        outcome.result = runGitOperation(operation, workTree);
        return outcome;
    };
    const QString refName = entry.refName;
    run.onSuccess = [this, keepsSelection, refName](const BridgeGitRepositorySnapshot& snapshot) {
        if (keepsSelection)
            m_selectedGitStashID = refName;
        else
            m_selectedGitStashID = snapshot.stashEntries.isEmpty()
                                       ? std::nullopt
                                       : std::optional(snapshot.stashEntries.front().refName);
    };
    startGitCommand(std::move(run));
}

void BridgeInspectorModel::applyGitStash(const BridgeGitStashEntry& entry) {
    if (!m_project || !m_gitSnapshot)
        return;
    m_selectedGitStashID = entry.refName;
    runStashCommand(GitInspectorAction::applyStash, entry, GitOp::ApplyStash{entry.refName}, true);
}

void BridgeInspectorModel::popGitStash(const BridgeGitStashEntry& entry) {
    if (!m_project || !m_gitSnapshot)
        return;
    m_selectedGitStashID = entry.refName;
    runStashCommand(GitInspectorAction::popStash, entry, GitOp::PopStash{entry.refName}, false);
}

void BridgeInspectorModel::dropGitStash(BridgeGitStashEntry entry) {
    if (!m_project || !m_gitSnapshot)
        return;
    m_selectedGitStashID = entry.refName;
    emit changed();
    if (!confirmGitAction({text("inspector.git.stash.drop.title"),
                           text("inspector.git.stash.drop.message", {entry.refName, entry.message}),
                           text("inspector.git.stash.drop.confirm"), text("inspector.git.stash.drop.cancel"),
                           true}))
        return;
    const auto& stashes = m_gitSnapshot->stashEntries;
    if (std::none_of(stashes.begin(), stashes.end(), [&](const BridgeGitStashEntry& stash) {
            return stash.refName == entry.refName && stash.commitID == entry.commitID;
        }))
        return;
    runStashCommand(GitInspectorAction::dropStash, entry, GitOp::DropStash{entry.refName}, false);
}

void BridgeInspectorModel::selectGitStash(const BridgeGitStashEntry& entry) {
    if (m_selectedGitStashID != entry.refName)
        clearGitStashDetail();
    m_selectedGitStashID = entry.refName;
    emit changed();
}

void BridgeInspectorModel::inspectGitStash(const BridgeGitStashEntry& entry) {
    m_selectedGitStashID = entry.refName;
    loadGitStashDetail(entry);
    emit changed();
}

void BridgeInspectorModel::loadGitStashDetail(const BridgeGitStashEntry& entry) {
    if (!m_project || !m_gitSnapshot)
        return;
    cancel(m_gitStashDetailTask);
    m_gitStashDetail.reset();
    m_gitStashDetailError.reset();
    m_isGitStashDetailLoading = true;
    m_gitStashDetailCommitID = entry.commitID;
    CancellationFlag flag;
    m_gitStashDetailTask = flag;
    auto task = stashDetailTask(flag, m_project->id, gitWorkTree(), entry);
    Q_UNUSED(task);
    emit changed();
}

QCoro::Task<> BridgeInspectorModel::stashDetailTask(CancellationFlag flag, QUuid projectID, QString workTree,
                                                    BridgeGitStashEntry entry) {
    QPointer<BridgeInspectorModel> self(this);
    // Read by the stash's commit: its "stash@{n}" may name another stash by the time git runs.
    auto load = m_git.run([workTree, entry] {
        const auto files = runGitOperation(GitOp::StashChangedFiles{entry.commitID}, workTree);
        const auto patch = runGitOperation(GitOp::StashDiff{entry.commitID}, workTree);
        return BridgeGitStashDetail{entry.refName, entry.commitID, nonEmptyLines(files.stdout), patch.stdout,
                                    patch.error};
    });
    const BridgeGitStashDetail detail = co_await std::move(load);
    if (!self)
        co_return;
    const bool current = !flag.isCancelled() && m_project && m_project->id == projectID &&
                         m_selectedGitStashID == detail.stashID;
    if (!current) {
        // A dropped result of the load still in the slot ends its loading state: nothing else will.
        if (m_gitStashDetailTask && !flag.isCancelled()) {
            m_gitStashDetailTask.reset();
            m_isGitStashDetailLoading = false;
            emit changed();
        }
        logDropped("stash detail");
        emit gitResultDropped();
        co_return;
    }
    m_isGitStashDetailLoading = false;
    m_gitStashDetail = detail;
    m_gitStashDetailError = detail.error ? std::optional(gitErrorMessage(*detail.error)) : std::nullopt;
    m_gitStashDetailTask.reset();
    emit changed();
}

// ---- Branches and history

void BridgeInspectorModel::checkoutGitRecentLocation(const BridgeGitRecentLocation& location) {
    if (!m_project || !m_gitSnapshot || location.isCurrent)
        return;
    BridgeGitOperation operation = GitOp::CheckoutCommit{location.commitID};
    QString target = location.commitID;
    if (location.kind == BridgeGitRecentLocationKind::localBranch) {
        operation = GitOp::CheckoutLocal{location.name};
        target = location.name;
    } else if (location.kind == BridgeGitRecentLocationKind::remoteBranch) {
        operation = GitOp::CheckoutRemoteTracking{location.name};
        target = location.name;
    }
    if (looksLikeOption(target))
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::checkoutRecentLocation, {operation},
                                  text("inspector.git.checkout", {location.name})));
}

void BridgeInspectorModel::deleteGitBranch(BridgeGitBranch branch) {
    if (!m_project || !m_gitSnapshot || branch.kind != BridgeGitBranchKind::local || branch.isCurrent ||
        looksLikeOption(branch.name))
        return;
    if (!confirmGitAction({text("inspector.git.branch.delete.title"),
                           text("inspector.git.branch.delete.message", {branch.name}),
                           text("inspector.git.branch.delete.confirm"),
                           text("inspector.git.branch.delete.cancel"), true}))
        return;
    const auto& branches = m_gitSnapshot->branches;
    if (std::none_of(branches.begin(), branches.end(), [&](const BridgeGitBranch& each) {
            return each.kind == BridgeGitBranchKind::local && each.name == branch.name && !each.isCurrent;
        }))
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::deleteBranch, {GitOp::DeleteBranch{branch.name}}));
}

void BridgeInspectorModel::createGitBranch(const QString& startPoint) {
    if (!m_project || !m_gitSnapshot || looksLikeOption(startPoint))
        return;
    const QString name = m_gitNewBranchName.trimmed();
    if (const auto refused = refNameRefusal(name, RefKind::branch)) {
        showGitCommandError(*refused);
        return;
    }
    GitCommandRun run(GitInspectorAction::createBranch, {GitOp::CreateBranch{name, startPoint}});
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_gitNewBranchName.clear(); };
    startGitCommand(std::move(run));
}

void BridgeInspectorModel::moveGitChanges(const BridgeGitBranch& branch) {
    if (!m_project || !m_gitSnapshot || m_gitSnapshot->scopedChanges().isEmpty() || branch.isCurrent ||
        branch.kind != BridgeGitBranchKind::local || looksLikeOption(branch.name))
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::moveChanges, {GitOp::CheckoutLocal{branch.name}}));
}

void BridgeInspectorModel::createGitBranchWithChanges(const BridgeGitBranch& start) {
    if (!m_project || !m_gitSnapshot)
        return;
    const QString name = m_gitNewBranchName.trimmed();
    if (const auto refused = refNameRefusal(name, RefKind::branch)) {
        showGitCommandError(*refused);
        return;
    }
    if (m_gitSnapshot->scopedChanges().isEmpty() || start.kind != BridgeGitBranchKind::local ||
        looksLikeOption(start.name))
        return;
    GitCommandRun run(GitInspectorAction::createBranchWithChanges,
                      {GitOp::CheckoutNewBranchFrom{name, start.name}});
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_gitNewBranchName.clear(); };
    startGitCommand(std::move(run));
}

void BridgeInspectorModel::createGitTag(BridgeGitCommit commit) {
    if (!m_project || !m_gitSnapshot)
        return;
    const QString name = m_gitNewTagName.trimmed();
    if (const auto refused = refNameRefusal(name, RefKind::tag)) {
        showGitCommandError(*refused);
        return;
    }
    const auto& tags = m_gitSnapshot->tags;
    if (std::any_of(tags.begin(), tags.end(), [&](const BridgeGitTag& tag) { return tag.name == name; })) {
        showGitCommandError(text("inspector.git.tag.create.exists", {name}));
        return;
    }
    if (looksLikeOption(commit.id))
        return;
    if (!confirmGitAction(
            {text("inspector.git.tag.create.title"),
             text("inspector.git.tag.create.message", {name, commit.abbreviatedID, commitSummary(commit)}),
             text("inspector.git.tag.create.confirm"), text("inspector.git.tag.create.cancel"), false}))
        return;
    const auto& tagsNow = m_gitSnapshot->tags;
    if (std::any_of(tagsNow.begin(), tagsNow.end(),
                    [&](const BridgeGitTag& tag) { return tag.name == name; })) {
        showGitCommandError(text("inspector.git.tag.create.exists", {name}));
        return;
    }
    GitCommandRun run(GitInspectorAction::createTag, {GitOp::CreateTag{name, commit.id}});
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_gitNewTagName.clear(); };
    startGitCommand(std::move(run));
}

bool BridgeInspectorModel::isBranchRefShown(const BridgeGitRef& ref) const {
    if (!m_gitSnapshot || ref.name == m_gitSnapshot->branch)
        return false;
    const auto& refs = m_gitSnapshot->refs;
    return std::any_of(refs.begin(), refs.end(), [&](const BridgeGitRef& each) {
        return each.kind == ref.kind && each.name == ref.name;
    });
}

void BridgeInspectorModel::mergeGitRef(BridgeGitRef ref) {
    if (!m_project || !m_gitSnapshot)
        return;
    if ((ref.kind != BridgeGitRefKind::localBranch && ref.kind != BridgeGitRefKind::remoteBranch) ||
        ref.name == m_gitSnapshot->branch || looksLikeOption(ref.name))
        return;
    if (!confirmGitAction({text("inspector.git.merge.title"),
                           text("inspector.git.merge.message", {ref.name, currentName(*m_gitSnapshot)}),
                           text("inspector.git.merge.confirm"), text("inspector.git.merge.cancel"), true}))
        return;
    if (!isBranchRefShown(ref))
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::mergeRef, {GitOp::Merge{ref.name}}));
}

void BridgeInspectorModel::mergeGitBranchIntoCurrent(const BridgeGitBranch& branch) {
    if (!m_gitSnapshot || branch.isCurrent)
        return;
    const auto kind = branch.kind == BridgeGitBranchKind::local ? BridgeGitRefKind::localBranch
                                                                : BridgeGitRefKind::remoteBranch;
    for (const auto& ref : m_gitSnapshot->refs)
        if (ref.kind == kind && ref.name == branch.name) {
            mergeGitRef(ref);
            return;
        }
}

void BridgeInspectorModel::mergeCurrentGitBranch(BridgeGitBranch target) {
    if (!m_project || !m_gitSnapshot || target.kind != BridgeGitBranchKind::local || target.isCurrent ||
        !m_gitSnapshot->branch || looksLikeOption(target.name) || looksLikeOption(*m_gitSnapshot->branch))
        return;
    const QString current = *m_gitSnapshot->branch;
    if (!confirmGitAction({text("inspector.git.merge.title"),
                           text("inspector.git.merge.message", {current, target.name}),
                           text("inspector.git.merge.confirm"), text("inspector.git.merge.cancel"), true}))
        return;
    const auto& branches = m_gitSnapshot->branches;
    if (m_gitSnapshot->branch != current ||
        std::none_of(branches.begin(), branches.end(), [&](const BridgeGitBranch& each) {
            return each.kind == BridgeGitBranchKind::local && each.name == target.name;
        }))
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::mergeCurrentBranch,
                                  {GitOp::CheckoutLocal{target.name}, GitOp::Merge{current}}));
}

void BridgeInspectorModel::rebaseGitRef(BridgeGitRef ref) {
    if (!m_project || !m_gitSnapshot)
        return;
    if ((ref.kind != BridgeGitRefKind::localBranch && ref.kind != BridgeGitRefKind::remoteBranch) ||
        ref.name == m_gitSnapshot->branch || looksLikeOption(ref.name))
        return;
    if (!confirmGitAction({text("inspector.git.rebase.title"),
                           text("inspector.git.rebase.message", {currentName(*m_gitSnapshot), ref.name}),
                           text("inspector.git.rebase.confirm"), text("inspector.git.rebase.cancel"), true}))
        return;
    if (!isBranchRefShown(ref))
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::rebase, {GitOp::Rebase{ref.name}}));
}

void BridgeInspectorModel::cherryPickGitCommit(BridgeGitCommit commit) {
    if (!m_project || !m_gitSnapshot || looksLikeOption(commit.id))
        return;
    if (!confirmGitAction(
            {text("inspector.git.cherryPick.title"),
             text("inspector.git.cherryPick.message", {commit.abbreviatedID, commitSummary(commit)}),
             text("inspector.git.cherryPick.confirm"), text("inspector.git.cherryPick.cancel"), true}))
        return;
    startGitCommand(GitCommandRun(GitInspectorAction::cherryPick, {GitOp::CherryPick{commit.id}}));
}

void BridgeInspectorModel::abortGitOperation(BridgeGitRepositoryOperationState state) {
    if (!m_project || !m_gitSnapshot)
        return;
    const bool merging = state == BridgeGitRepositoryOperationState::merging;
    if (!merging && state != BridgeGitRepositoryOperationState::rebasing)
        return;
    if (!confirmGitAction({text("inspector.git.recovery.abort.title"),
                           merging ? text("inspector.git.recovery.abortMerge.message")
                                   : text("inspector.git.recovery.abortRebase.message"),
                           text("inspector.git.recovery.abort.confirm"),
                           text("inspector.git.recovery.abort.cancel"), true}))
        return;
    if (m_gitSnapshot->operationState != state)
        return;
    BridgeGitOperation operation = GitOp::AbortRebase{};
    if (merging)
        operation = GitOp::AbortMerge{};
    startGitCommand(GitCommandRun(GitInspectorAction::abort, {operation},
                                  merging ? text("inspector.git.recovery.abortMerge")
                                          : text("inspector.git.recovery.abortRebase")));
}

} // namespace corvane
