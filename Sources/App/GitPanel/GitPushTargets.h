#pragma once

#include "GitPanel/BridgeGitPushRequest.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

struct BridgeGitRepositorySnapshot;

// A branch of a remote that can receive the current branch.
struct BridgeGitPushTarget {
    QString remoteName;
    QString branchName; // may hold "/" itself: feature/login
    QString id() const { return remoteName + u'/' + branchName; }
    bool operator==(const BridgeGitPushTarget&) const = default;
};

// The push popover's choices as the action bar keeps them: texts only, resolved against each snapshot.
struct GitPushSelection {
    std::optional<QString> remoteName;
    std::optional<QString> targetID;
    bool usesCurrentBranchName = true;
};

// Remote names first, then branch names, each in file-browser order (case-insensitive, digit runs by value).
bool comparePushTargets(const BridgeGitPushTarget& a, const BridgeGitPushTarget& b);

// Every remote branch as a target, remotes' HEAD entries left out, sorted stably.
QList<BridgeGitPushTarget> pushTargets(const BridgeGitRepositorySnapshot& snapshot);

// The chosen remote while it exists, else the upstream's remote, else origin, else the first remote.
std::optional<QString> effectivePushRemoteName(const BridgeGitRepositorySnapshot& snapshot,
                                               const GitPushSelection& selection);
QList<BridgeGitPushTarget> pushTargetsForRemote(const BridgeGitRepositorySnapshot& snapshot,
                                                const GitPushSelection& selection);
// The chosen target while it exists, else the upstream, else the current branch's namesake, else the first.
std::optional<BridgeGitPushTarget> effectivePushTarget(const BridgeGitRepositorySnapshot& snapshot,
                                                       const GitPushSelection& selection);

// Stores the resolved remote and target, as opening the popover and a change of remotes do.
void syncPushSelection(const BridgeGitRepositorySnapshot& snapshot, GitPushSelection& selection);
// The remote picker's choice: that remote's namesake of the current branch, else its first branch.
void selectPushRemote(const BridgeGitRepositorySnapshot& snapshot, GitPushSelection& selection,
                      const QString& remote);

bool canSubmitPush(const BridgeGitRepositorySnapshot& snapshot, const GitPushSelection& selection,
                   bool isRunning);
// The request the push button hands over, or nothing when the popover must stay open.
std::optional<BridgeGitPushRequest> pushRequest(const BridgeGitRepositorySnapshot& snapshot,
                                                const GitPushSelection& selection, bool isRunning);

} // namespace corvane
