/*
 * Compares two snapshots field by field to tell whether anything shown differs; a field added to
 * the snapshot must be added here too, or a change in it alone counts as no change.
 */
#include "GitPanel/GitSnapshotComparison.h"

#include "Git/BridgeGitRepositorySnapshot.h"

#include <algorithm>

namespace corvane {

namespace {

// Two file changes count as the same when these three fields agree; no other field is looked at.
bool sameChange(const BridgeGitFileChange& a, const BridgeGitFileChange& b) {
    return a.path == b.path && a.status == b.status && a.preferredDiffScope == b.preferredDiffScope;
}

} // namespace

bool showsSameRepository(const BridgeGitRepositorySnapshot& a, const BridgeGitRepositorySnapshot& b) {
    // Order counts in the changes, and the four-iterator form of std::equal also makes lists of
    // different length unequal.
    return a.root == b.root && a.isRepository == b.isRepository && a.branch == b.branch &&
           a.upstream == b.upstream && a.ahead == b.ahead && a.behind == b.behind &&
           a.mergeBaseCommitID == b.mergeBaseCommitID && a.operationState == b.operationState &&
           a.workTreeRoot == b.workTreeRoot && a.projectPrefix == b.projectPrefix &&
           a.branches == b.branches && a.recentLocations == b.recentLocations && a.commits == b.commits &&
           a.refs == b.refs && a.stashEntries == b.stashEntries && a.remotes == b.remotes &&
           a.tags == b.tags && a.graphEdges == b.graphEdges &&
           std::equal(a.changes.cbegin(), a.changes.cend(), b.changes.cbegin(), b.changes.cend(), sameChange);
}

} // namespace corvane
