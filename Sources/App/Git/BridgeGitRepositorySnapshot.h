#pragma once

#include "Git/BridgeGitFileChange.h"
#include "Git/BridgeGitRecords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// One reading of a repository, taken by the real git. Every list is empty when `isRepository` is false.
struct BridgeGitRepositorySnapshot {
    QString root; // the folder the caller asked about (the project), as given
    bool isRepository = false;
    std::optional<QString> branch; // absent on a detached HEAD, never empty
    std::optional<QString> upstream;
    qint64 ahead = 0;
    qint64 behind = 0;
    std::optional<QString> mergeBaseCommitID;
    QList<BridgeGitBranch> branches; // local ones, then remote ones
    QList<BridgeGitRecentLocation> recentLocations;
    QList<BridgeGitFileChange> changes;
    QList<BridgeGitCommit> commits;
    QList<BridgeGitRef> refs;
    QList<BridgeGitStashEntry> stashEntries;
    QList<BridgeGitRemote> remotes;
    QList<BridgeGitTag> tags;
    QList<BridgeGitGraphEdge> graphEdges;
    BridgeGitRepositoryOperationState operationState = BridgeGitRepositoryOperationState::normal;
    QDateTime lastUpdated;

    // The work tree's top level, where git ran. Paths in `changes` are relative to it, so every git
    // action and diff on them runs there; it is `root` itself unless the project lies deeper inside a
    // repository.
    QString workTreeRoot;
    // Where `root` lies below `workTreeRoot`: "" or a path ending in "/" ("apps/web/").
    QString projectPrefix;

    // Where git runs for this repository and what the paths of `changes` are relative to: the work tree's
    // top level, or `root` for a snapshot that never found one.
    QString gitRoot() const { return workTreeRoot.isEmpty() ? root : workTreeRoot; }

    // `branch`, or the localized text for a detached HEAD.
    QString branchTitle() const;
    QList<BridgeGitBranch> localBranches() const;
    QList<BridgeGitBranch> remoteBranches() const;
    qint64 stagedFileCount() const;
    QList<BridgeGitChangeGroup> stagedChanges() const;
    QList<BridgeGitChangeGroup> workingTreeChanges() const;
    // For each change in order: its staged side, then its working side.
    QList<BridgeGitScopedChange> scopedChanges() const;
    QSet<BridgeGitChangeID> scopedChangeIDs() const;
    QSet<QString> commitIDs() const;
    QSet<QString> refFullNames() const;
    QSet<QString> stashRefNames() const;

    // A repository path as a path below `root`; absent for a path outside the project.
    std::optional<QString> projectRelativePath(const QString& repositoryPath) const;

    QJsonObject toJson() const;
};

} // namespace corvane
