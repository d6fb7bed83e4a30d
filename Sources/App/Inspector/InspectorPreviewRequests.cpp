/*
 * Keeps what each preview is asked to show and rewrites the diff request as git snapshots arrive.
 * A change is told apart by its side, scope plus path, and m_diffSidesSeen remembers the sides
 * known at the last build, so a later snapshot can tell a new side from one left out. setDiff and
 * showDiff seed that memory, followSnapshot reads and then replaces it, and it is emptied whenever
 * the diff goes.
 */
#include "Inspector/InspectorPreviewRequests.h"

#include "Git/GitChangeDiff.h"
#include "Git/GitCommandRunner.h"
#include "Inspector/InspectorGitWorker.h"

#include <QSet>

namespace corvane {

namespace {

// A path changed in two scopes gives two keys, so each side can be shown or left out alone.
QString sideOf(const BridgeGitScopedChange& change) {
    return toString(change.scope) + QLatin1Char('\n') + change.path;
}

// Every side the snapshot has of the paths of `changes`.
QSet<QString> sidesOfPaths(const BridgeGitRepositorySnapshot& snapshot,
                           const QList<BridgeGitScopedChange>& changes) {
    QSet<QString> paths;
    for (const auto& change : changes)
        paths.insert(change.path);
    QSet<QString> sides;
    for (const auto& change : snapshot.scopedChanges())
        if (paths.contains(change.path))
            sides.insert(sideOf(change));
    return sides;
}

} // namespace

void InspectorPreviewRequests::setDiff(const std::optional<BridgeGitDiffPreviewRequest>& request) {
    m_diff = request;
    // Without the snapshot it came from, every other side of its files counts as left out.
    m_diffSidesSeen.clear();
    if (m_diff)
        for (const auto& change : m_diff->changes)
            m_diffSidesSeen.insert(sideOf(change));
}

void InspectorPreviewRequests::showDiff(const BridgeGitRepositorySnapshot& snapshot,
                                        const QList<BridgeGitScopedChange>& changes) {
    // The fresh id makes the view reload even when the changes equal those already shown.
    m_diff = BridgeGitDiffPreviewRequest{snapshot.gitRoot(), changes, QUuid::createUuid()};
    m_diffSidesSeen = sidesOfPaths(snapshot, changes);
}

std::optional<QList<BridgeGitScopedChange>>
InspectorPreviewRequests::followSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    if (!m_diff)
        return std::nullopt;
    QSet<QString> paths;
    QSet<QString> shown;
    for (const auto& change : m_diff->changes) {
        paths.insert(change.path);
        shown.insert(sideOf(change));
    }
    // A file none of whose shown sides is left moved to the other side (staged or unstaged whole): the
    // diff follows it there.
    QSet<QString> kept;
    for (const auto& change : snapshot.scopedChanges())
        if (shown.contains(sideOf(change)))
            kept.insert(change.path);
    QList<BridgeGitScopedChange> matches;
    // Needs `kept` complete: a file's shown side may come later in the list than its other side.
    for (const auto& change : snapshot.scopedChanges()) {
        const QString side = sideOf(change);
        const bool wasShown = shown.contains(side);
        const bool isNew = !m_diffSidesSeen.contains(side);
        const bool moved = !kept.contains(change.path);
        // The path test comes first because a file the diff never had would also pass as new and
        // as moved. With only a file's unstaged side shown and its staged side already seen, the
        // staged one stays out until the unstaged one is gone, then joins as moved.
        if (paths.contains(change.path) && (wasShown || isNew || moved))
            matches.append(change);
    }
    if (matches.isEmpty()) {
        m_diff.reset();
        m_diffSidesSeen.clear();
        return std::nullopt;
    }
    // Replaced, not added to, so a side missing from this snapshot counts as new if it returns.
    m_diffSidesSeen = sidesOfPaths(snapshot, matches);
    m_diff = BridgeGitDiffPreviewRequest{snapshot.gitRoot(), matches, QUuid::createUuid()};
    return matches;
}

void InspectorPreviewRequests::reset() {
    m_fileItem.reset();
    m_diff.reset();
    m_diffSidesSeen.clear();
    m_commitChanges.reset();
}

DiffLoaders InspectorPreviewRequests::diffLoaders() const {
    // The worker belongs to the window and outlives every view of the pane.
    InspectorGitWorker* git = &m_git;
    DiffLoaders loaders;
    // Captures the worker's pointer rather than `this`, so a loader does not depend on this
    // object's lifetime.
    loaders.changeDiff = [git](QString root, BridgeGitFileChange change) {
        return git->run(
            [root = std::move(root), change = std::move(change)] { return loadChangeDiff(root, change); });
    };
    loaders.commitChanges = [git](QString root, QString commitID) {
        return git->run([root = std::move(root), commitID = std::move(commitID)] {
            return runGitOperation(GitOp::CommitChanges{commitID}, root);
        });
    };
    return loaders;
}

} // namespace corvane
