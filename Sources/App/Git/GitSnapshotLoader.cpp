#include "Git/GitSnapshotLoader.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitOutputParsers.h"
#include "Git/GitRepositoryReaders.h"

#include <algorithm>

namespace corvane {

namespace {

std::optional<QString> presentUnlessEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

BridgeGitRepositorySnapshot emptyRepositorySnapshot(const QString& root) {
    BridgeGitRepositorySnapshot snapshot;
    snapshot.root = root;
    snapshot.workTreeRoot = root;
    snapshot.lastUpdated = QDateTime::currentDateTimeUtc();
    return snapshot;
}

BridgeGitRepositorySnapshot loadRepositorySnapshot(const std::optional<QString>& rootPath,
                                                   qint64 commitLimit) {
    const QString root = rootPath.value_or(QString());
    if (root.isEmpty())
        return emptyRepositorySnapshot(root);
    if (runGitOperation(GitOp::RepositoryCheck{}, root).stdout.trimmed() != QLatin1String("true"))
        return emptyRepositorySnapshot(root);

    // git names every path from the work tree's top level; running there keeps those paths right for
    // every later command when the project is a folder deeper inside the repository.
    const std::optional<GitWorkTreeLocation> location = loadWorkTreeLocation(root);
    const QString top = location ? location->topLevel : root;

    BridgeGitRepositorySnapshot snapshot;
    snapshot.root = root;
    snapshot.workTreeRoot = top;
    snapshot.projectPrefix = location ? location->prefix : QString();
    snapshot.isRepository = true;

    const QString current = runGitOperation(GitOp::CurrentBranch{}, top).stdout.trimmed();
    const QString upstreamName = runGitOperation(GitOp::Upstream{}, top).stdout.trimmed();
    std::tie(snapshot.ahead, snapshot.behind) = loadAheadBehind(top, upstreamName);
    snapshot.mergeBaseCommitID = loadMergeBase(top, upstreamName);

    snapshot.branches = parseBranches(runGitOperation(GitOp::LocalBranches{}, top).stdout,
                                      BridgeGitBranchKind::local, current);
    snapshot.branches.append(parseBranches(runGitOperation(GitOp::RemoteBranches{}, top).stdout,
                                           BridgeGitBranchKind::remote, current));

    snapshot.recentLocations =
        parseRecentCheckouts(runGitOperation(GitOp::RecentCheckouts{12}, top).stdout, snapshot.branches);

    BridgeGitCommitLog log = parseCommitLog(runGitOperation(GitOp::RecentCommits{commitLimit}, top).stdout);
    snapshot.commits = std::move(log.commits);
    snapshot.refs = std::move(log.refs);
    snapshot.graphEdges = std::move(log.graphEdges);

    snapshot.stashEntries = parseStashList(runGitOperation(GitOp::StashList{}, top).stdout);
    for (BridgeGitStashEntry& entry : snapshot.stashEntries)
        entry = loadStashChangedFileCount(std::move(entry), top);

    snapshot.tags = parseTags(runGitOperation(GitOp::TagList{}, top).stdout);
    snapshot.remotes = parseRemotes(runGitOperation(GitOp::RemoteList{}, top).stdout);
    snapshot.operationState = loadOperationState(top);

    snapshot.changes = parseStatusEntries(runGitOperation(GitOp::Status{}, top).stdout);
    std::stable_sort(snapshot.changes.begin(), snapshot.changes.end(), fileChangeOrder);

    snapshot.branch = presentUnlessEmpty(current);
    snapshot.upstream = presentUnlessEmpty(upstreamName);
    snapshot.lastUpdated = QDateTime::currentDateTimeUtc();
    return snapshot;
}

} // namespace corvane
