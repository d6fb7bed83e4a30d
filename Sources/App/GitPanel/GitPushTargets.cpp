/*
 * Works out where a push goes. The popover's stored choice is only text, so each function resolves
 * it again against the snapshot it is given: first the remote, then a target among that remote's
 * branches, each with a chain of fallbacks. syncPushSelection and selectPushRemote write a
 * resolved choice back, while canSubmitPush and pushRequest only read it. Nothing is cached, so a
 * remote or branch that has disappeared is replaced by its fallback at the next call.
 */
#include "GitPanel/GitPushTargets.h"

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Git/GitSortOrder.h"
#include "GitPanel/GitRefNames.h"

#include <algorithm>

namespace corvane {

namespace {

bool hasRemote(const BridgeGitRepositorySnapshot& snapshot, const QString& name) {
    return std::any_of(snapshot.remotes.cbegin(), snapshot.remotes.cend(),
                       [&](const BridgeGitRemote& remote) { return remote.name == name; });
}

// An upstream that does not split into a remote and a branch is treated like a missing one.
std::optional<std::pair<QString, QString>> upstreamParts(const BridgeGitRepositorySnapshot& snapshot) {
    return snapshot.upstream ? splitRemoteBranchName(*snapshot.upstream) : std::nullopt;
}

} // namespace

bool comparePushTargets(const BridgeGitPushTarget& a, const BridgeGitPushTarget& b) {
    if (a.remoteName == b.remoteName)
        return localizedStandardCompare(a.branchName, b.branchName) < 0;
    return localizedStandardCompare(a.remoteName, b.remoteName) < 0;
}

QList<BridgeGitPushTarget> pushTargets(const BridgeGitRepositorySnapshot& snapshot) {
    QList<BridgeGitPushTarget> targets;
    for (const BridgeGitBranch& branch : snapshot.remoteBranches()) {
        const auto parts = splitRemoteBranchName(branch.name);
        // Names without both a remote and a branch part are left out too, so each target has two
        // non-empty parts.
        if (parts && parts->second != QLatin1String("HEAD"))
            targets.append({parts->first, parts->second});
    }
    // The order matters beyond display: "the first target" in effectivePushTarget and
    // selectPushRemote means the first in this order. Being stable, the sort leaves targets that
    // compare equal in snapshot order.
    std::stable_sort(targets.begin(), targets.end(), comparePushTargets);
    return targets;
}

std::optional<QString> effectivePushRemoteName(const BridgeGitRepositorySnapshot& snapshot,
                                               const GitPushSelection& selection) {
    // A remembered remote counts only while the snapshot still lists it; otherwise the search goes
    // on as if none had been chosen.
    if (selection.remoteName && hasRemote(snapshot, *selection.remoteName))
        return selection.remoteName;
    if (const auto upstream = upstreamParts(snapshot); upstream && hasRemote(snapshot, upstream->first))
        return upstream->first;
    if (hasRemote(snapshot, QStringLiteral("origin")))
        return QStringLiteral("origin");
    if (!snapshot.remotes.isEmpty())
        return snapshot.remotes.first().name;
    return std::nullopt;
}

QList<BridgeGitPushTarget> pushTargetsForRemote(const BridgeGitRepositorySnapshot& snapshot,
                                                const GitPushSelection& selection) {
    // Filtering by the resolved remote, not the stored one, keeps remote and target together: a
    // targetID of "fork/main" is not found while the effective remote is origin.
    const auto remote = effectivePushRemoteName(snapshot, selection);
    QList<BridgeGitPushTarget> targets;
    if (!remote)
        return targets;
    for (const BridgeGitPushTarget& target : pushTargets(snapshot))
        if (target.remoteName == *remote)
            targets.append(target);
    return targets;
}

std::optional<BridgeGitPushTarget> effectivePushTarget(const BridgeGitRepositorySnapshot& snapshot,
                                                       const GitPushSelection& selection) {
    const QList<BridgeGitPushTarget> targets = pushTargetsForRemote(snapshot, selection);
    const auto find = [&](auto matches) -> std::optional<BridgeGitPushTarget> {
        const auto found = std::find_if(targets.cbegin(), targets.cend(), matches);
        return found == targets.cend() ? std::nullopt : std::optional(*found);
    };
    // The steps run from the most to the least specific wish. A chosen ID that is not among this
    // remote's targets is passed over, not reported.
    if (selection.targetID)
        if (auto target = find([&](const BridgeGitPushTarget& t) { return t.id() == *selection.targetID; }))
            return target;
    if (const auto upstream = upstreamParts(snapshot)) {
        // The ID is put together again from the split parts so that it has the form of
        // BridgeGitPushTarget::id(): "origin" and "feature/login" give "origin/feature/login". An
        // upstream on another remote finds nothing here, as the targets are already filtered.
        const QString id = upstream->first + u'/' + upstream->second;
        if (auto target = find([&](const BridgeGitPushTarget& t) { return t.id() == id; }))
            return target;
    }
    if (snapshot.branch)
        if (auto target =
                find([&](const BridgeGitPushTarget& t) { return t.branchName == *snapshot.branch; }))
            return target;
    if (!targets.isEmpty())
        return targets.first();
    return std::nullopt;
}

void syncPushSelection(const BridgeGitRepositorySnapshot& snapshot, GitPushSelection& selection) {
    // Storing the remote first does not alter the target found next, since resolving an already
    // resolved remote gives the same one. Without remotes both fields end up empty.
    selection.remoteName = effectivePushRemoteName(snapshot, selection);
    const auto target = effectivePushTarget(snapshot, selection);
    selection.targetID = target ? std::optional(target->id()) : std::nullopt;
}

void selectPushRemote(const BridgeGitRepositorySnapshot& snapshot, GitPushSelection& selection,
                      const QString& remote) {
    // The name is stored as given, without a look at snapshot.remotes; effectivePushRemoteName
    // does that check when the selection is read.
    selection.remoteName = remote;
    const QList<BridgeGitPushTarget> targets = pushTargets(snapshot);
    std::optional<BridgeGitPushTarget> chosen;
    // The upstream is not consulted here, unlike in effectivePushTarget. On branch "main", picking
    // "fork" gives "fork/main" if that exists, else fork's first branch in sorted order, else no
    // target.
    if (snapshot.branch)
        for (const BridgeGitPushTarget& target : targets)
            if (target.remoteName == remote && target.branchName == *snapshot.branch) {
                chosen = target;
                break;
            }
    if (!chosen)
        for (const BridgeGitPushTarget& target : targets)
            if (target.remoteName == remote) {
                chosen = target;
                break;
            }
    selection.targetID = chosen ? std::optional(chosen->id()) : std::nullopt;
}

bool canSubmitPush(const BridgeGitRepositorySnapshot& snapshot, const GitPushSelection& selection,
                   bool isRunning) {
    // Under the current branch's name no existing target is needed, so a remote that has no
    // branches yet can still receive a push.
    return !isRunning && effectivePushRemoteName(snapshot, selection) &&
           (selection.usesCurrentBranchName || effectivePushTarget(snapshot, selection));
}

std::optional<BridgeGitPushRequest> pushRequest(const BridgeGitRepositorySnapshot& snapshot,
                                                const GitPushSelection& selection, bool isRunning) {
    const auto remote = effectivePushRemoteName(snapshot, selection);
    if (isRunning || !remote)
        return std::nullopt;
    QString branch;
    // With no branch in the snapshot there is no name to push under, so no request is made, even
    // though a remote was found.
    if (selection.usesCurrentBranchName) {
        if (!snapshot.branch)
            return std::nullopt;
        branch = *snapshot.branch;
    } else {
        // The same resolution as in canSubmitPush is used, so the request names the target that
        // the check found for the same snapshot and selection.
        const auto target = effectivePushTarget(snapshot, selection);
        if (!target)
            return std::nullopt;
        branch = target->branchName;
    }
    return BridgeGitPushRequest{*remote, branch, selection.usesCurrentBranchName};
}

} // namespace corvane
