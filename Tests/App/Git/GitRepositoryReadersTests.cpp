#include "GitTestSupport.h"

#include "Git/GitRepositoryReaders.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::GitTest;
using corvane::test::runBash;

class GitRepositoryReadersTest : public GitTest {};

TEST_F(GitRepositoryReadersTest, AheadAndBehindNeedExactlyTwoNumbers) {
    const QString repository = makeRepository("counts", {{"a.txt", "a\n"}});
    setSpyMode("print");
    const std::pair<const char*, std::pair<qint64, qint64>> cases[] = {
        {"3\\t0\\n", {3, 0}}, {"  0 7 ", {0, 7}}, {"3 x\\n", {0, 0}}, {"1 2 3\\n", {0, 0}}, {"", {0, 0}},
    };
    for (const auto& [output, expected] : cases) {
        env.setVariable("GIT_SPY_OUTPUT", output);
        EXPECT_EQ(loadAheadBehind(repository, "origin/main"), expected) << output;
    }
    // Tolerant: a failing git's output still counts.
    env.setVariable("GIT_SPY_OUTPUT", "2 1");
    env.setVariable("GIT_SPY_EXIT", "1");
    EXPECT_EQ(loadAheadBehind(repository, "origin/main"), std::make_pair(qint64(2), qint64(1)));

    clearSpyCalls();
    EXPECT_EQ(loadAheadBehind(repository, ""), std::make_pair(qint64(0), qint64(0)));
    EXPECT_FALSE(loadMergeBase(repository, ""));
    EXPECT_TRUE(spyCalls().isEmpty());
}

TEST_F(GitRepositoryReadersTest, OperationStateTakesTheFirstMarkerFound) {
    const QString repository = makeRepository("state", {{"a.txt", "a\n"}});
    const QString gitDirectory = repository + "/.git/";
    clearSpyCalls();
    EXPECT_EQ(loadOperationState(repository), BridgeGitRepositoryOperationState::normal);
    // Every refresh reads it: one git run asks for all the markers.
    EXPECT_EQ(spyCalls().size(), 1);
    writeFile(gitDirectory + "BISECT_LOG", "");
    EXPECT_EQ(loadOperationState(repository), BridgeGitRepositoryOperationState::bisecting);
    writeFile(gitDirectory + "MERGE_HEAD", runBash("git rev-parse HEAD", repository).toUtf8());
    EXPECT_EQ(loadOperationState(repository), BridgeGitRepositoryOperationState::merging);
    QFile::remove(gitDirectory + "MERGE_HEAD");
    QDir().mkpath(gitDirectory + "rebase-apply");
    EXPECT_EQ(loadOperationState(repository), BridgeGitRepositoryOperationState::rebasing);

    const QString outside = env.root() + "/outside";
    QDir().mkpath(outside);
    env.setVariable("GIT_CEILING_DIRECTORIES", QFile::encodeName(env.root()));
    EXPECT_EQ(loadOperationState(outside), BridgeGitRepositoryOperationState::normal);
}

TEST_F(GitRepositoryReadersTest, AStashWithoutFilesHasNoCount) {
    const QString repository = makeRepository("stashes", {{"a.txt", "a\n"}});
    writeFile(repository + "/a.txt", "changed\n");
    writeFile(repository + "/b.txt", "new\n");
    runBash("git stash push -q --include-untracked -m two-files", repository);

    BridgeGitStashEntry entry;
    entry.refName = "stash@{0}";
    EXPECT_EQ(loadStashChangedFileCount(entry, repository).changedFileCount, 2);
    entry.refName = "stash@{5}";
    EXPECT_FALSE(loadStashChangedFileCount(entry, repository).changedFileCount);
}
