/*
 * Acts on lists of changed files, through git for staging, discarding, hunks, merge tools and
 * commits, and through the desktop for opening and revealing. The git actions on files first keep
 * the changes of a fitting scope or kind, then reduce them to paths and take out those git could
 * not be given back; the run carries the names left out. Discarding supplies its own work instead
 * of a list of operations, because it deletes files as well as running git. Opening and revealing
 * start no run, so they report left-out names directly.
 */
#include "Inspector/InspectorGitChangeActions.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitRefNameCheck.h"
#include "Git/GitText.h"
#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorGitCommandFlow.h"
#include "Inspector/UntrackedRemoval.h"
#include "Localization/LocalizedText.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace corvane {
namespace {

QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

// Keeps the order, and does not merge entries: a path present in two of the scopes stays in twice.
QList<BridgeGitScopedChange> withScope(const QList<BridgeGitScopedChange>& changes,
                                       std::initializer_list<BridgeGitChangeScope> scopes) {
    QList<BridgeGitScopedChange> kept;
    for (const auto& change : changes)
        if (std::find(scopes.begin(), scopes.end(), change.scope) != scopes.end())
            kept.append(change);
    return kept;
}

// The changed files that exist, each once, as local file addresses below `root`.
QList<QUrl> existingChangedFiles(const QList<BridgeGitScopedChange>& changes, const QString& root) {
    // A file with both staged and unstaged changes appears twice in the list but gives one
    // address. A deleted file gives none, so the result can be empty for a list that is not;
    // reveal relies on that to fall back to folders.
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

InspectorGitChangeActions::InspectorGitChangeActions(InspectorGitCommandFlow& flow,
                                                     InspectorDesktopServices& desktop,
                                                     InspectorProjectSource project,
                                                     InspectorSnapshotSource snapshot)
    : m_flow(flow), m_desktop(desktop), m_project(std::move(project)), m_snapshot(std::move(snapshot)) {}

bool InspectorGitChangeActions::hasRepository() const {
    return m_project() && m_snapshot();
}

// A name git printed in bytes that are not UTF-8 cannot be handed back to it: that file is left alone and
// the action goes on with the others, its result naming the file. With nothing else to act on, the
// action says why it did nothing.
bool InspectorGitChangeActions::keepReadablePaths(QStringList& paths, QStringList& leftOut,
                                                  GitInspectorAction action) {
    // Taken out of `paths` in place. One good and one unreadable path give true with the latter in
    // `leftOut`; only an unreadable one gives an error and false; an empty list gives false
    // without a message.
    leftOut = takeUnreadablePaths(paths);
    if (paths.isEmpty() && !leftOut.isEmpty())
        m_flow.showError(action, leftOut.join(QLatin1Char('\n')));
    return !paths.isEmpty();
}

void InspectorGitChangeActions::tellLeftOut(const QList<BridgeGitScopedChange>& changes) {
    // Works on its own list of paths, so the caller's changes stay whole. Used where no run exists
    // to carry the names.
    QStringList paths = uniqueChangePaths(changes);
    if (const QStringList leftOut = takeUnreadablePaths(paths); !leftOut.isEmpty())
        m_flow.showError(leftOut.join(QLatin1Char('\n')));
}

void InspectorGitChangeActions::reset() {
    m_commitMessage.clear();
}

void InspectorGitChangeActions::stage(const QList<BridgeGitScopedChange>& changes) {
    if (!hasRepository())
        return;
    QList<BridgeGitScopedChange> kept;
    for (const auto& change : changes)
        if (change.isUnstaged())
            kept.append(change);
    QStringList paths = uniqueChangePaths(kept);
    QStringList leftOut;
    if (!keepReadablePaths(paths, leftOut, GitInspectorAction::stage))
        return;
    GitCommandRun run(GitInspectorAction::stage, {GitOp::Stage{paths}});
    // Goes along with the run, so the names are told with its result instead of in a separate
    // message.
    run.leftOut = leftOut;
    m_flow.start(std::move(run));
}

void InspectorGitChangeActions::unstage(const QList<BridgeGitScopedChange>& changes) {
    if (!hasRepository())
        return;
    // Only the staged side counts: a file with staged and further unstaged edits is handled for
    // its staged entry alone.
    QStringList paths = uniqueChangePaths(withScope(changes, {BridgeGitChangeScope::staged}));
    QStringList leftOut;
    if (!keepReadablePaths(paths, leftOut, GitInspectorAction::unstage))
        return;
    GitCommandRun run(GitInspectorAction::unstage, {GitOp::Unstage{paths}});
    run.leftOut = leftOut;
    m_flow.start(std::move(run));
}

void InspectorGitChangeActions::discard(QList<BridgeGitScopedChange> changes) {
    if (!hasRepository())
        return;
    // Staged changes are not part of a discard, so a list holding nothing else ends here without a
    // question.
    auto targets = withScope(changes, {BridgeGitChangeScope::workingTree, BridgeGitChangeScope::untracked});
    QStringList all = uniqueChangePaths(targets);
    QStringList leftOut;
    if (!keepReadablePaths(all, leftOut, GitInspectorAction::discard))
        return;
    // The question counts only what the discard will touch.
    targets.removeIf([](const BridgeGitScopedChange& change) { return isUnreadableGitPath(change.path); });
    // The two kinds need different treatment: git can restore a tracked file, but it has no
    // content for an untracked one, which has to be deleted.
    const QStringList tracked = uniqueChangePaths(withScope(targets, {BridgeGitChangeScope::workingTree}));
    QStringList untracked = uniqueChangePaths(withScope(targets, {BridgeGitChangeScope::untracked}));
    if (!m_flow.confirm({text("inspector.git.discard.title"),
                         localizedCountText(QStringLiteral("inspector.git.discard.message"), targets.size()),
                         text("inspector.git.discard.confirm"), text("inspector.git.discard.cancel"), true}))
        return;
    const auto snapshot = m_snapshot();
    if (!snapshot)
        return;
    // A file staged meanwhile is no longer untracked: removing it now would lose work nobody agreed to.
    QSet<QString> nowTracked;
    for (const auto& change : snapshot->scopedChanges())
        if (change.scope != BridgeGitChangeScope::untracked)
            nowTracked.insert(change.path);
    // With a.txt tracked and b.txt and c.txt untracked, staging b.txt during the question leaves
    // it alone, while a.txt and c.txt are still discarded.
    untracked.removeIf([&](const QString& path) { return nowTracked.contains(path); });
    if (tracked.isEmpty() && untracked.isEmpty())
        return;
    GitCommandRun run(GitInspectorAction::discard, {});
    run.leftOut = leftOut;
    // Both lists are captured by value and `this` is not, so the work depends neither on this
    // object nor on a later snapshot.
    run.work = [tracked, untracked](const QString& workTree) {
        GitCommandOutcome outcome;
        // Skipped for an empty list, so git is not run without a path.
        if (!tracked.isEmpty())
            outcome.result = runGitOperation(GitOp::Discard{tracked}, workTree);
        // A failed deletion is noted and the loop goes on, so one stuck file does not keep the
        // others. The deletions also go ahead whatever the git result above was.
        for (const QString& path : untracked)
            if (const auto failure = removeUntrackedPath(path, workTree))
                outcome.deletionFailures.append(*failure);
        return outcome;
    };
    m_flow.start(std::move(run));
}

void InspectorGitChangeActions::openMergeTool(const QList<BridgeGitScopedChange>& changes) {
    QList<BridgeGitScopedChange> conflicted;
    // Chosen by kind, not by scope, as only conflicted files have something to merge.
    for (const auto& change : changes)
        if (change.kind == BridgeGitChangeKind::conflicted)
            conflicted.append(change);
    QStringList paths = uniqueChangePaths(conflicted);
    QStringList leftOut;
    if (!keepReadablePaths(paths, leftOut, GitInspectorAction::openMergeTool))
        return;
    GitCommandRun run(GitInspectorAction::runCommand, {GitOp::MergeTool{paths}},
                      text("inspector.git.action.openMergeTool"));
    run.leftOut = leftOut;
    m_flow.start(std::move(run));
}

void InspectorGitChangeActions::open(const QList<BridgeGitScopedChange>& changes) {
    const auto snapshot = m_snapshot();
    if (!snapshot)
        return;
    const auto urls = existingChangedFiles(changes, snapshot->gitRoot());
    if (!urls.isEmpty())
        m_desktop.open(urls);
    // Told even when nothing could be opened, so a list of unreadable names does not end in
    // silence.
    tellLeftOut(changes);
}

void InspectorGitChangeActions::reveal(const QList<BridgeGitScopedChange>& changes) {
    const auto snapshot = m_snapshot();
    if (!snapshot)
        return;
    const QString root = snapshot->gitRoot();
    // Comes before the early return below, so both ways of revealing report the left-out names.
    tellLeftOut(changes);
    const auto urls = existingChangedFiles(changes, root);
    if (!urls.isEmpty()) {
        m_desktop.reveal(urls);
        return;
    }
    // Nothing left to select: show the folders they were in.
    QSet<QString> folders;
    // For a root of "/repo" and a deleted "src/old.cpp" this gives "/repo/src". The set keeps
    // several files of one folder from showing it more than once.
    for (const auto& change : changes)
        folders.insert(QFileInfo(QDir::cleanPath(root + QLatin1Char('/') + change.path)).absolutePath());
    for (const QString& folder : folders)
        if (QFileInfo(folder).isDir())
            m_desktop.reveal({QUrl::fromLocalFile(folder)});
}

void InspectorGitChangeActions::stageHunk(const BridgeGitScopedChange& change, const QByteArray& patch) {
    // A staged hunk is already in the index, and an untracked file has no earlier version there
    // for a patch to build on.
    if (!hasRepository() || change.scope != BridgeGitChangeScope::workingTree)
        return;
    m_flow.start(GitCommandRun(GitInspectorAction::stageHunk, {GitOp::StageHunk{patch}}));
}

void InspectorGitChangeActions::revertHunk(const BridgeGitScopedChange& change, const QByteArray& patch) {
    // An untracked file has no earlier version to go back to. The scope is passed on with the
    // patch, so the operation can tell a staged hunk from an unstaged one.
    if (!hasRepository() || change.scope == BridgeGitChangeScope::untracked)
        return;
    m_flow.start(
        GitCommandRun(GitInspectorAction::revertHunk, {GitOp::ReverseApplyHunk{patch, change.scope}}));
}

void InspectorGitChangeActions::commit(const QString& message) {
    const auto snapshot = m_snapshot();
    if (!m_project() || !snapshot)
        return;
    const QString trimmed = message.trimmed();
    // A missing message is reported first; having nothing staged ends the action silently
    // afterwards.
    if (trimmed.isEmpty()) {
        m_flow.showError(text("inspector.git.commit.needsMessage"));
        return;
    }
    if (snapshot->stagedFileCount() == 0)
        return;
    GitCommandRun run(GitInspectorAction::commit, {GitOp::Commit{trimmed}});
    // Cleared only on success, so a commit that git or a hook refuses keeps the text. The callback
    // uses `this`, which must still exist when it runs.
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_commitMessage.clear(); };
    m_flow.start(std::move(run));
}

} // namespace corvane
