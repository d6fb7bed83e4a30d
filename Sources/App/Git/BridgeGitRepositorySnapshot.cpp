/*
 * Answers questions about a loaded snapshot by walking its lists, and writes the whole snapshot as
 * JSON. Nothing is cached: each call builds its result anew from the current fields, so a caller
 * with many lookups does better to keep the returned set. The change views all rest on the staged
 * and working sides that a file change reports for itself, and the ids of the scoped changes come
 * from the same list that scopedChanges returns.
 */
#include "Git/BridgeGitRepositorySnapshot.h"

#include "Localization/LocalizedText.h"

#include <QJsonArray>

namespace corvane {

namespace {

// Copies the matching branches and keeps their relative order.
QList<BridgeGitBranch> branchesOfKind(const QList<BridgeGitBranch>& branches, BridgeGitBranchKind kind) {
    QList<BridgeGitBranch> result;
    for (const BridgeGitBranch& branch : branches)
        if (branch.kind == kind)
            result.append(branch);
    return result;
}

// Works for any element type with a toJson of its own. An empty list gives an empty array, so its
// key still appears in the snapshot's JSON.
template <typename T> QJsonArray jsonArray(const QList<T>& list) {
    QJsonArray array;
    for (const T& element : list)
        array.append(element.toJson());
    return array;
}

template <typename T>
void insertOptional(QJsonObject& object, const char* key, const std::optional<T>& value) {
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace

QString BridgeGitRepositorySnapshot::branchTitle() const {
    // An empty name is treated like an absent one, so a title is never blank for that reason. The
    // fallback is display text and can't serve as a ref name.
    if (branch && !branch->isEmpty())
        return *branch;
    return localizedText(QStringLiteral("inspector.git.detached"), QStringLiteral("App"));
}

QList<BridgeGitBranch> BridgeGitRepositorySnapshot::localBranches() const {
    return branchesOfKind(branches, BridgeGitBranchKind::local);
}

QList<BridgeGitBranch> BridgeGitRepositorySnapshot::remoteBranches() const {
    return branchesOfKind(branches, BridgeGitBranchKind::remote);
}

qint64 BridgeGitRepositorySnapshot::stagedFileCount() const {
    // Counts changes rather than sides, so a file with both staged and unstaged edits adds one.
    // The emptiness test comes first, so statusHasStagedSide is never called with an empty status.
    return std::count_if(changes.cbegin(), changes.cend(), [](const BridgeGitFileChange& change) {
        return !change.status.isEmpty() && statusHasStagedSide(change.status);
    });
}

QList<BridgeGitChangeGroup> BridgeGitRepositorySnapshot::stagedChanges() const {
    // Changes without a staged side drop out here. One that has both sides appears in this result
    // and in workingTreeChanges.
    QList<BridgeGitScopedChange> sides;
    for (const BridgeGitFileChange& change : changes)
        if (auto side = change.stagedSide())
            sides.append(std::move(*side));
    return groupChangesByKind(sides);
}

QList<BridgeGitChangeGroup> BridgeGitRepositorySnapshot::workingTreeChanges() const {
    QList<BridgeGitScopedChange> sides;
    for (const BridgeGitFileChange& change : changes)
        if (auto side = change.workingSide())
            sides.append(std::move(*side));
    return groupChangesByKind(sides);
}

QList<BridgeGitScopedChange> BridgeGitRepositorySnapshot::scopedChanges() const {
    QList<BridgeGitScopedChange> sides;
    // A change can add two entries, one or none: three changes, one with both sides and two with a
    // single side, give four entries.
    for (const BridgeGitFileChange& change : changes) {
        if (auto staged = change.stagedSide())
            sides.append(std::move(*staged));
        if (auto working = change.workingSide())
            sides.append(std::move(*working));
    }
    return sides;
}

QSet<BridgeGitChangeID> BridgeGitRepositorySnapshot::scopedChangeIDs() const {
    QSet<BridgeGitChangeID> ids;
    // Going through scopedChanges gives the two sides of a file an id each, as far as changeIDOf
    // tells them apart; equal ids collapse into one.
    for (const BridgeGitScopedChange& change : scopedChanges())
        ids.insert(changeIDOf(change));
    return ids;
}

QSet<QString> BridgeGitRepositorySnapshot::commitIDs() const {
    QSet<QString> ids;
    for (const BridgeGitCommit& commit : commits)
        ids.insert(commit.id);
    return ids;
}

QSet<QString> BridgeGitRepositorySnapshot::refFullNames() const {
    QSet<QString> names;
    // The full name is used because a branch and a tag may share a short one: refs/heads/v1 and
    // refs/tags/v1 remain two entries.
    for (const BridgeGitRef& ref : refs)
        names.insert(ref.fullName);
    return names;
}

QSet<QString> BridgeGitRepositorySnapshot::stashRefNames() const {
    QSet<QString> names;
    // These names are positions in the stash list, so the set holds for this snapshot only; a new
    // stash shifts them.
    for (const BridgeGitStashEntry& entry : stashEntries)
        names.insert(entry.refName);
    return names;
}

std::optional<QString> BridgeGitRepositorySnapshot::projectRelativePath(const QString& repositoryPath) const {
    // The slash that ends a prefix makes this a match on whole folders: with "apps/web/",
    // "apps/web/src/a.ts" gives "src/a.ts", while "apps/website/a.ts" is outside. An empty prefix
    // matches every path and removes nothing.
    if (!repositoryPath.startsWith(projectPrefix))
        return std::nullopt;
    const QString relative = repositoryPath.mid(projectPrefix.size());
    // A path equal to the prefix is the project folder itself and names nothing below it.
    if (relative.isEmpty())
        return std::nullopt;
    return relative;
}

QJsonObject BridgeGitRepositorySnapshot::toJson() const {
    QJsonObject object{{QStringLiteral("root"), root},
                       {QStringLiteral("workTreeRoot"), workTreeRoot},
                       {QStringLiteral("projectPrefix"), projectPrefix},
                       {QStringLiteral("isRepository"), isRepository},
                       {QStringLiteral("ahead"), ahead},
                       {QStringLiteral("behind"), behind},
                       {QStringLiteral("branches"), jsonArray(branches)},
                       {QStringLiteral("recentLocations"), jsonArray(recentLocations)},
                       {QStringLiteral("changes"), jsonArray(changes)},
                       {QStringLiteral("commits"), jsonArray(commits)},
                       {QStringLiteral("refs"), jsonArray(refs)},
                       {QStringLiteral("stashEntries"), jsonArray(stashEntries)},
                       {QStringLiteral("remotes"), jsonArray(remotes)},
                       {QStringLiteral("tags"), jsonArray(tags)},
                       {QStringLiteral("graphEdges"), jsonArray(graphEdges)},
                       {QStringLiteral("operationState"), toString(operationState)},
                       {QStringLiteral("lastUpdated"), gitJsonSeconds(lastUpdated)}};
    // These keys are missing when there is no value, so a detached HEAD shows as a missing
    // "branch" and not as the localized title.
    insertOptional(object, "branch", branch);
    insertOptional(object, "upstream", upstream);
    insertOptional(object, "mergeBaseCommitID", mergeBaseCommitID);
    return object;
}

} // namespace corvane
