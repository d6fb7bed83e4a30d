#include "GitTestSupport.h"

#include "Git/GitBackground.h"
#include "Git/GitChangeDiff.h"
#include "Git/GitCommandRunner.h"
#include "Git/GitSnapshotLoader.h"
#include "Support/AwaitTask.h"

#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::GitTest;
using corvane::test::runBash;

namespace {

template <typename T, typename F> QStringList mapped(const QList<T>& list, F text) {
    QStringList result;
    for (const T& element : list)
        result.append(text(element));
    return result;
}

} // namespace

class GitSnapshotTest : public GitTest {};

TEST_F(GitSnapshotTest, TheFixtureRepositoryReadsAsItWasLeft) {
    const QString repository = makeFixtureRepository();
    const BridgeGitRepositorySnapshot snapshot = loadRepositorySnapshot(repository, 120);
    const auto calls = spyCalls();

    EXPECT_TRUE(snapshot.isRepository);
    EXPECT_EQ(snapshot.root, repository);
    EXPECT_EQ(snapshot.workTreeRoot, repository);
    EXPECT_EQ(snapshot.projectPrefix, "");
    EXPECT_EQ(snapshot.branch, "feature");
    EXPECT_EQ(snapshot.upstream, "origin/feature");
    EXPECT_EQ(snapshot.ahead, 1);
    EXPECT_EQ(snapshot.behind, 0);
    EXPECT_EQ(snapshot.mergeBaseCommitID, runBash("git rev-parse origin/feature", repository).trimmed());
    EXPECT_EQ(snapshot.operationState, BridgeGitRepositoryOperationState::normal);

    EXPECT_EQ(mapped(snapshot.branches, [](const auto& b) { return b.id() + (b.isCurrent ? "*" : ""); }),
              QStringList({"local:feature*", "local:main", "remote:origin/feature", "remote:origin/main"}));
    EXPECT_EQ(snapshot.localBranches()[0].upstream, "origin/feature");

    ASSERT_EQ(snapshot.stashEntries.size(), 1);
    const BridgeGitStashEntry& stash = snapshot.stashEntries[0];
    EXPECT_EQ(stash.refName, "stash@{0}");
    EXPECT_EQ(stash.branch, "main");
    EXPECT_EQ(stash.message, "my work");
    EXPECT_EQ(stash.changedFileCount, 1);
    EXPECT_EQ(stash.createdAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));

    ASSERT_EQ(snapshot.tags.size(), 2);
    EXPECT_EQ(snapshot.tags[0].name, "release-9");
    EXPECT_EQ(snapshot.tags[0].commitID, snapshot.tags[0].objectID);
    EXPECT_EQ(snapshot.tags[1].name, "release-10");
    EXPECT_EQ(snapshot.tags[1].message, "Release ten");
    EXPECT_NE(snapshot.tags[1].commitID, snapshot.tags[1].objectID);
    EXPECT_EQ(snapshot.tags[1].commitID, snapshot.tags[0].commitID);

    EXPECT_EQ(mapped(snapshot.recentLocations, [](const auto& l) { return l.id().section(':', 0, 1); }),
              QStringList({"localBranch:feature", "localBranch:main"}));
    EXPECT_TRUE(snapshot.recentLocations[0].isCurrent);

    EXPECT_EQ(mapped(snapshot.changes, [](const auto& c) { return c.id(); }),
              QStringList({"A :z-staged.txt", " M:feature.txt", "??:a-untracked.txt"}));

    ASSERT_EQ(snapshot.remotes.size(), 1);
    EXPECT_EQ(snapshot.remotes[0].fetchURL, QFileInfo(repository).path() + "/origin.git");
    EXPECT_EQ(snapshot.remotes[0].pushURL, "https://fixture:***@example.invalid/fixture.git");
    EXPECT_FALSE(QJsonDocument(snapshot.toJson()).toJson().contains("s3cret"));

    const auto tip =
        std::find_if(snapshot.commits.cbegin(), snapshot.commits.cend(),
                     [](const BridgeGitCommit& commit) { return commit.subject == "Second feature commit"; });
    ASSERT_NE(tip, snapshot.commits.cend());
    EXPECT_EQ(tip->refNames, QStringList({"feature"}));
    EXPECT_EQ(tip->authorName, "Fixture");
    for (const char* ref : {"HEAD", "refs/heads/feature", "refs/heads/main", "refs/remotes/origin/feature",
                            "refs/tags/release-10", "refs/tags/release-9"})
        EXPECT_TRUE(snapshot.refFullNames().contains(ref)) << ref;
    for (const BridgeGitGraphEdge& edge : snapshot.graphEdges)
        EXPECT_TRUE(snapshot.commitIDs().contains(edge.childID));
    // The history holds what the branches and tags hold; the stash's own commits stay in its card.
    EXPECT_EQ(mapped(snapshot.commits, [](const auto& c) { return c.subject; }),
              QStringList({"Second feature commit", "Feature work", "Initial commit"}));
    EXPECT_FALSE(snapshot.refFullNames().contains("refs/stash"));

    // Every read ran at the top level, without optional locks.
    EXPECT_EQ(calls.size(), 16);
    EXPECT_EQ(calls.first().arguments, QStringList({"rev-parse", "--is-inside-work-tree"}));
    for (const auto& call : calls) {
        EXPECT_EQ(call.workingDirectory, repository);
        EXPECT_EQ(call.optionalLocks, "0") << call.arguments.join(' ').toStdString();
    }
}

// The count above holds only if the spy keeps every record whole while the reads run side by side.
TEST_F(GitSnapshotTest, TheSpyKeepsEveryCallWholeWhenManyRunAtOnce) {
    setSpyMode("print");
    runBash("for i in $(seq 100); do git \"call $i\" $'two\\nlines' & done; wait", env.root());
    const auto calls = spyCalls();
    EXPECT_EQ(calls.size(), 100);
    QSet<QString> seen;
    for (const auto& call : calls) {
        EXPECT_EQ(call.arguments.value(1), "two\nlines");
        seen.insert(call.arguments.value(0));
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST_F(GitSnapshotTest, OutsideARepositoryOnlyTheCheckRunsAndWithoutAFolderNothing) {
    const QString folder = env.root() + "/not-a-repository";
    QDir().mkpath(folder);
    env.setVariable("GIT_CEILING_DIRECTORIES", QFile::encodeName(env.root()));

    const auto outside = loadRepositorySnapshot(folder, 40);
    EXPECT_FALSE(outside.isRepository);
    EXPECT_EQ(outside.root, folder);
    EXPECT_TRUE(outside.changes.isEmpty() && outside.branches.isEmpty() && outside.commits.isEmpty());
    EXPECT_EQ(spyCalls().size(), 1);

    clearSpyCalls();
    EXPECT_FALSE(loadRepositorySnapshot(std::nullopt, 40).isRepository);
    EXPECT_FALSE(loadRepositorySnapshot(QString(), 40).isRepository);
    EXPECT_TRUE(spyCalls().isEmpty());
}

TEST_F(GitSnapshotTest, AnUnfinishedMergeReportsMergingWithBothSidesConflicted) {
    const QString repository = makeFixtureRepository("merging");
    const auto snapshot = loadRepositorySnapshot(repository, 40);
    EXPECT_EQ(snapshot.operationState, BridgeGitRepositoryOperationState::merging);
    ASSERT_EQ(snapshot.changes.size(), 1);
    EXPECT_EQ(snapshot.changes[0].id(), "UU:base.txt");
    ASSERT_EQ(snapshot.stagedChanges().size(), 1);
    EXPECT_EQ(snapshot.stagedChanges()[0].kind, BridgeGitChangeKind::conflicted);
    EXPECT_EQ(snapshot.workingTreeChanges()[0].kind, BridgeGitChangeKind::conflicted);
}

TEST_F(GitSnapshotTest, ADetachedHeadHasNoBranchOrUpstream) {
    const QString repository = makeFixtureRepository();
    runBash("git checkout -q --detach HEAD~1", repository);
    const auto snapshot = test::awaitTask(loadRepositorySnapshotInBackground(repository, 40), 30s);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->isRepository);
    EXPECT_FALSE(snapshot->branch);
    EXPECT_FALSE(snapshot->upstream);
    EXPECT_EQ(snapshot->ahead, 0);
    EXPECT_EQ(snapshot->behind, 0);
    EXPECT_FALSE(snapshot->mergeBaseCommitID);
    EXPECT_TRUE(std::none_of(snapshot->branches.cbegin(), snapshot->branches.cend(),
                             [](const BridgeGitBranch& branch) { return branch.isCurrent; }));
}

TEST_F(GitSnapshotTest, ARepositoryWithoutCommitsStillListsItsFiles) {
    const QString folder = env.root() + "/unborn";
    QDir().mkpath(folder);
    runBash("git init -q -b main . && echo x > new.txt", folder);
    const auto snapshot = loadRepositorySnapshot(folder, 40);
    EXPECT_TRUE(snapshot.isRepository);
    EXPECT_TRUE(snapshot.commits.isEmpty() && snapshot.refs.isEmpty() && snapshot.branches.isEmpty());
    ASSERT_EQ(snapshot.changes.size(), 1);
    EXPECT_EQ(snapshot.changes[0].id(), "??:new.txt");
}

TEST_F(GitSnapshotTest, AProjectBelowTheTopLevelActsOnItsOwnFiles) {
    const QString repository = makeRepository(
        "monorepo", {{"x.txt", "top\n"}, {"apps/web/x.txt", "web\n"}, {"apps/web/y.txt", "why\n"}});
    writeFile(repository + "/x.txt", "top edited\n");
    writeFile(repository + "/apps/web/x.txt", "web edited\n");
    writeFile(repository + "/apps/web/y.txt", "why edited\n");
    writeFile(repository + "/apps/web/new.txt", "fresh\n");
    const QString project = repository + "/apps/web";

    const auto snapshot = loadRepositorySnapshot(project, 40);
    ASSERT_TRUE(snapshot.isRepository);
    EXPECT_EQ(snapshot.root, project);
    EXPECT_EQ(snapshot.workTreeRoot, repository);
    EXPECT_EQ(snapshot.projectPrefix, "apps/web/");
    EXPECT_EQ(mapped(snapshot.changes, [](const auto& c) { return c.id(); }),
              QStringList({" M:apps/web/x.txt", " M:apps/web/y.txt", " M:x.txt", "??:apps/web/new.txt"}));
    EXPECT_EQ(snapshot.projectRelativePath(snapshot.changes[0].path), "x.txt");

    const BridgeGitFileChange webX = snapshot.changes[0];
    const BridgeGitFileChange webY = snapshot.changes[1];
    const auto staged = runGitOperation(GitOp::Stage{{webX.path}}, snapshot.workTreeRoot);
    ASSERT_FALSE(staged.error) << gitErrorMessage(*staged.error).toStdString();
    EXPECT_EQ(runBash("git diff --cached --name-only", repository), "apps/web/x.txt\n");

    const auto diff = loadChangeDiff(snapshot.workTreeRoot,
                                     BridgeGitFileChange{webX.path, "M ", BridgeGitChangeScope::staged});
    EXPECT_TRUE(diff.text.contains("+web edited")) << diff.text.toStdString();
    EXPECT_FALSE(diff.text.contains("top edited"));
    EXPECT_EQ(loadChangeDiff(snapshot.workTreeRoot, snapshot.changes[3]).text,
              "diff --git a/apps/web/new.txt b/apps/web/new.txt\nnew file mode 100644\n--- /dev/null\n"
              "+++ b/apps/web/new.txt\n+fresh\n");

    const auto discarded = runGitOperation(GitOp::Discard{{webY.path}}, snapshot.workTreeRoot);
    ASSERT_FALSE(discarded.error) << gitErrorMessage(*discarded.error).toStdString();
    EXPECT_EQ(runBash("cat apps/web/y.txt x.txt", repository), "why\ntop edited\n");
}
