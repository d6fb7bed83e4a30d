#pragma once

#include "Diff/DiffActions.h"
#include "Diff/FileTree.h"
#include "Diff/GitDiffPreviewRequest.h"
#include "Git/BridgeGitRepositorySnapshot.h"

#include <QList>
#include <QSet>

#include <optional>

namespace corvane {

class InspectorGitWorker;

// What the previews beside the pane are asked to show: a file of the files tab, a diff of git changes or
// the changes of one commit, and the reads their views run on the git worker's threads. The pane shows
// at most what these requests say; closing a preview clears its request.
class InspectorPreviewRequests {
public:
    explicit InspectorPreviewRequests(InspectorGitWorker& git) : m_git(git) {}

    const std::optional<BridgeInspectorFileNode>& fileItem() const { return m_fileItem; }
    void setFileItem(const std::optional<BridgeInspectorFileNode>& item) { m_fileItem = item; }
    const std::optional<BridgeGitDiffPreviewRequest>& diff() const { return m_diff; }
    void setDiff(const std::optional<BridgeGitDiffPreviewRequest>& request);
    const std::optional<BridgeGitCommitChangesPreviewRequest>& commitChanges() const {
        return m_commitChanges;
    }
    void setCommitChanges(const std::optional<BridgeGitCommitChangesPreviewRequest>& request) {
        m_commitChanges = request;
    }
    // Any preview is open: a background refresh would pull its content away under the reader.
    bool isAnyShown() const { return m_fileItem || m_diff || m_commitChanges; }

    // The diff of exactly `changes`, which `snapshot` holds: a side of their files left out stays out.
    void showDiff(const BridgeGitRepositorySnapshot& snapshot, const QList<BridgeGitScopedChange>& changes);
    // A new snapshot: the diff keeps the changes of its paths the snapshot still has, under their new
    // scopes, and closes when none is left. A side of its files that is new since the last snapshot joins
    // it (a hunk staged from it); one that was there and left out stays out. Hands back the changes it
    // now shows, which become the selection, or nothing when it shows none.
    std::optional<QList<BridgeGitScopedChange>> followSnapshot(const BridgeGitRepositorySnapshot& snapshot);
    void reset();

    DiffLoaders diffLoaders() const;

private:
    InspectorGitWorker& m_git;
    std::optional<BridgeInspectorFileNode> m_fileItem;
    std::optional<BridgeGitDiffPreviewRequest> m_diff;
    // The sides (scope and path) the diff's files had in the snapshot it was last built from.
    QSet<QString> m_diffSidesSeen;
    std::optional<BridgeGitCommitChangesPreviewRequest> m_commitChanges;
};

} // namespace corvane
