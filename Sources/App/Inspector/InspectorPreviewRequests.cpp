#include "Inspector/InspectorPreviewRequests.h"

#include "Git/GitChangeDiff.h"
#include "Git/GitCommandRunner.h"
#include "Inspector/InspectorGitWorker.h"

#include <QSet>

namespace corvane {

void InspectorPreviewRequests::showDiff(const QString& gitRoot, const QList<BridgeGitScopedChange>& changes) {
    m_diff = BridgeGitDiffPreviewRequest{gitRoot, changes, QUuid::createUuid()};
}

std::optional<QList<BridgeGitScopedChange>>
InspectorPreviewRequests::followSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    if (!m_diff)
        return std::nullopt;
    QSet<QString> paths;
    for (const auto& change : m_diff->changes)
        paths.insert(change.path);
    QList<BridgeGitScopedChange> matches;
    for (const auto& change : snapshot.scopedChanges())
        if (paths.contains(change.path))
            matches.append(change);
    if (matches.isEmpty()) {
        m_diff.reset();
        return std::nullopt;
    }
    m_diff = BridgeGitDiffPreviewRequest{snapshot.gitRoot(), matches, QUuid::createUuid()};
    return matches;
}

void InspectorPreviewRequests::reset() {
    m_fileItem.reset();
    m_diff.reset();
    m_commitChanges.reset();
}

DiffLoaders InspectorPreviewRequests::diffLoaders() const {
    // The worker belongs to the window and outlives every view of the pane.
    InspectorGitWorker* git = &m_git;
    DiffLoaders loaders;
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
