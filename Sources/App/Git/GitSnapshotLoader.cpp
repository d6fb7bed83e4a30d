#include "Git/GitSnapshotLoader.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitOutputParsers.h"
#include "Git/GitRepositoryReaders.h"

#include <algorithm>
#include <functional>
#include <future>
#include <initializer_list>
#include <vector>

namespace corvane {

namespace {

std::optional<QString> presentUnlessEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Runs every one of `reads` on a thread of its own and returns once all have ended.
void runTogether(std::initializer_list<std::function<void()>> reads) {
    std::vector<std::future<void>> running;
    running.reserve(reads.size());
    for (const auto& each : reads)
        running.push_back(std::async(std::launch::async, each));
    for (auto& each : running)
        each.get();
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

    // Each read is its own git run, and a run costs mostly its start; one after another, the reads of a
    // snapshot took seconds on a loaded machine. They only read, so they run side by side, in two rounds:
    // the second needs the upstream and the stashes the first found.
    QString current;
    QString upstreamName;
    QString localBranches;
    QString remoteBranches;
    QString recentCheckouts;
    QString recentCommits;
    QString stashList;
    QString tagList;
    QString remoteList;
    QString status;
    const auto read = [&top](QString& into, BridgeGitOperation operation) {
        return [&into, &top, operation = std::move(operation)] {
            into = runGitOperation(operation, top).stdout;
        };
    };
    runTogether({read(current, GitOp::CurrentBranch{}), read(upstreamName, GitOp::Upstream{}),
                 read(localBranches, GitOp::LocalBranches{}), read(remoteBranches, GitOp::RemoteBranches{}),
                 read(recentCheckouts, GitOp::RecentCheckouts{12}),
                 read(recentCommits, GitOp::RecentCommits{commitLimit}), read(stashList, GitOp::StashList{}),
                 read(tagList, GitOp::TagList{}), read(remoteList, GitOp::RemoteList{}),
                 [&] { snapshot.operationState = loadOperationState(top); }, read(status, GitOp::Status{})});
    current = current.trimmed();
    upstreamName = upstreamName.trimmed();
    snapshot.stashEntries = parseStashList(stashList);

    runTogether({[&] { std::tie(snapshot.ahead, snapshot.behind) = loadAheadBehind(top, upstreamName); },
                 [&] { snapshot.mergeBaseCommitID = loadMergeBase(top, upstreamName); },
                 [&] {
                     for (BridgeGitStashEntry& entry : snapshot.stashEntries)
                         entry = loadStashChangedFileCount(std::move(entry), top);
                 }});

    snapshot.branches = parseBranches(localBranches, BridgeGitBranchKind::local, current);
    snapshot.branches.append(parseBranches(remoteBranches, BridgeGitBranchKind::remote, current));
    snapshot.recentLocations = parseRecentCheckouts(recentCheckouts, snapshot.branches);

    BridgeGitCommitLog log = withoutStashCommits(parseCommitLog(recentCommits));
    snapshot.commits = std::move(log.commits);
    snapshot.refs = std::move(log.refs);
    snapshot.graphEdges = std::move(log.graphEdges);

    snapshot.tags = parseTags(tagList);
    snapshot.remotes = parseRemotes(remoteList);
    snapshot.changes = parseStatusEntries(status);
    std::stable_sort(snapshot.changes.begin(), snapshot.changes.end(), fileChangeOrder);

    snapshot.branch = presentUnlessEmpty(current);
    snapshot.upstream = presentUnlessEmpty(upstreamName);
    snapshot.lastUpdated = QDateTime::currentDateTimeUtc();
    return snapshot;
}

} // namespace corvane
