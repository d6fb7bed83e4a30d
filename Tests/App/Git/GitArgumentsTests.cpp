#include "GitTestSupport.h"

#include "Git/BridgeGitOperation.h"
#include "Git/GitCommandRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

#include <utility>

using namespace corvane;
using corvane::test::GitTest;

namespace {

template <std::size_t... I> QList<BridgeGitOperation> everyCase(std::index_sequence<I...>) {
    return {BridgeGitOperation{std::in_place_index<I>}...};
}

QList<BridgeGitOperation> everyOperation() {
    return everyCase(std::make_index_sequence<std::variant_size_v<BridgeGitOperation>>{});
}

} // namespace

TEST(GitArgumentsTest, EdgeCasesGiveTheirExactArgumentLists) {
    using L = QStringList;
    const std::pair<BridgeGitOperation, L> cases[] = {
        {GitOp::CreateStash{std::nullopt, {}}, L{"stash", "push", "--include-untracked"}},
        {GitOp::CreateStash{QString(), {"a.txt", "b/c.txt"}},
         L{"stash", "push", "--include-untracked", "--", "a.txt", "b/c.txt"}},
        {GitOp::CreateStash{QStringLiteral("wip"), {}},
         L{"stash", "push", "--include-untracked", "-m", "wip"}},
        {GitOp::CreateStash{QStringLiteral("wip"), {"a"}},
         L{"stash", "push", "--include-untracked", "-m", "wip", "--", "a"}},
        {GitOp::CreateBranch{"topic", std::nullopt}, L{"branch", "topic"}},
        {GitOp::CreateBranch{"topic", QString()}, L{"branch", "topic"}},
        {GitOp::CreateBranch{"topic", QStringLiteral("main")}, L{"branch", "topic", "main"}},
        {GitOp::Stage{{}}, L{"add", "--"}},
        {GitOp::Unstage{{}}, L{"restore", "--staged", "--"}},
        {GitOp::Discard{{}}, L{"restore", "--"}},
        {GitOp::MergeTool{{}}, L{"mergetool", "--no-prompt", "--"}},
        {GitOp::Stage{{"-odd"}}, L{"add", "--", "-odd"}},
        {GitOp::RecentCommits{120},
         L{"log", "--all", "--topo-order", "--decorate=full", "--date=unix",
           "--pretty=format:%H%x1f%h%x1f%P%x1f%D%x1f%an%x1f%ae%x1f%at%x1f%s%x1f%b%x1e", "-n", "120"}},
        {GitOp::PushSetUpstreamTo{"origin", "feature", "main"},
         L{"push", "--set-upstream", "origin", "feature:main"}},
        {GitOp::Diff{"a b.txt", BridgeGitChangeScope::untracked},
         L{"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--", "a b.txt"}},
        {GitOp::Diff{"a.txt", BridgeGitChangeScope::staged},
         L{"diff", "--no-ext-diff", "--no-textconv", "--no-color", "--cached", "--", "a.txt"}},
        {GitOp::CommitChanges{"abc"}, L{"show", "--no-ext-diff", "--no-color", "--format=", "--stat",
                                        "--patch", "--find-renames", "--first-parent", "abc"}},
        {GitOp::StashDiff{"stash@{1}"}, L{"stash", "show", "--include-untracked", "--patch", "--no-ext-diff",
                                          "--no-color", "--format=", "stash@{1}"}},
        {GitOp::Commit{"Subject\n\nBody line"}, L{"commit", "-m", "Subject\n\nBody line"}},
        {GitOp::AheadBehind{"origin/main"}, L{"rev-list", "--left-right", "--count", "HEAD...origin/main"}},
        {GitOp::ReverseApplyHunk{"p", BridgeGitChangeScope::staged},
         L{"apply", "--cached", "--reverse", "--whitespace=nowarn"}},
        {GitOp::ReverseApplyHunk{"p", BridgeGitChangeScope::workingTree},
         L{"apply", "--reverse", "--whitespace=nowarn"}},
        {GitOp::StageHunk{"p"}, L{"apply", "--cached", "--unidiff-zero", "--whitespace=nowarn"}},
        {GitOp::UntrackedFiles{"ud/"}, L{"ls-files", "--others", "--exclude-standard", "-z", "--", "ud/"}},
        {GitOp::GitPaths{{"MERGE_HEAD", "rebase-merge"}},
         L{"rev-parse", "--git-path", "MERGE_HEAD", "--git-path", "rebase-merge"}},
        {GitOp::WorkTreeLocation{}, L{"rev-parse", "--show-toplevel", "--show-prefix"}},
        {GitOp::RecentCheckouts{12}, L{"reflog", "show", "HEAD", "--format=%H%x1f%gs%x1e",
                                       "--grep-reflog=^checkout: moving from ", "-n", "12"}},
    };
    for (const auto& [operation, expected] : cases)
        EXPECT_EQ(gitArguments(operation), expected) << gitOperationName(operation).toStdString();
}

TEST(GitArgumentsTest, OnlyTheHunkOperationsFeedStandardInput) {
    // The bytes as they came, a Latin-1 "é" among them, never made UTF-8 on the way.
    EXPECT_EQ(gitStandardInput(GitOp::StageHunk{"h\xe9llo"}), QByteArray("h\xe9llo"));
    EXPECT_EQ(gitStandardInput(GitOp::ReverseApplyHunk{"", BridgeGitChangeScope::staged}), QByteArray(""));
    for (const BridgeGitOperation& operation : everyOperation()) {
        const bool hunk = std::holds_alternative<GitOp::StageHunk>(operation) ||
                          std::holds_alternative<GitOp::ReverseApplyHunk>(operation);
        EXPECT_EQ(gitStandardInput(operation).has_value(), hunk) << gitOperationName(operation).toStdString();
    }
}

TEST(GitArgumentsTest, EightReadsAreTolerant) {
    QStringList tolerant;
    for (const BridgeGitOperation& operation : everyOperation())
        if (isTolerantGitOperation(operation))
            tolerant.append(gitOperationName(operation));
    EXPECT_EQ(tolerant, QStringList({"aheadBehind", "mergeBase", "recentCheckouts", "stashChangedFiles",
                                     "upstream", "stashList", "tagList", "remoteList"}));
}

TEST(GitArgumentsTest, EveryOperationRoundTripsThroughJson) {
    const QList<BridgeGitOperation> operations = everyOperation();
    ASSERT_EQ(operations.size(), 52);
    QSet<QString> names;
    for (const BridgeGitOperation& operation : operations) {
        names.insert(gitOperationName(operation));
        EXPECT_EQ(gitOperationFromJson(gitOperationToJson(operation)), operation)
            << gitOperationName(operation).toStdString();
    }
    EXPECT_EQ(names.size(), 52);

    const BridgeGitOperation withPayload[] = {
        GitOp::CreateStash{QStringLiteral("wip"), {"a", "-b"}},
        GitOp::CreateStash{std::nullopt, {}},
        GitOp::CreateBranch{"x", QStringLiteral("main")},
        GitOp::RecentCommits{120},
        GitOp::ReverseApplyHunk{"@@ -1 +1 @@\n-a\n+b\n", BridgeGitChangeScope::staged},
        GitOp::StageHunk{"@@ -1 +1 @@\n-caf\xe9\n+the\xe9\n"},
    };
    for (const BridgeGitOperation& operation : withPayload)
        EXPECT_EQ(gitOperationFromJson(gitOperationToJson(operation)), operation);
    EXPECT_FALSE(gitOperationToJson(GitOp::CreateStash{std::nullopt, {}}).contains("message"));
}

TEST(GitArgumentsTest, JsonOfAnUnknownCaseOrAMistypedPayloadIsRefused) {
    const QJsonObject refused[] = {
        {{"operation", "format-disk"}},
        {{"paths", QJsonArray{"a"}}},
        {{"operation", "stage"}, {"paths", "a"}},
        {{"operation", "stage"}, {"paths", QJsonArray{1}}},
        {{"operation", "recentCommits"}, {"limit", 1.5}},
        {{"operation", "diff"}, {"path", "a"}, {"scope", "index"}},
        {{"operation", "commit"}},
        {{"operation", "stageHunk"}, {"patch", "not base64!"}},
    };
    for (const QJsonObject& object : refused)
        EXPECT_FALSE(gitOperationFromJson(object)) << QJsonDocument(object).toJson().toStdString();
    EXPECT_EQ(gitOperationFromJson({{"operation", "stage"}, {"paths", QJsonArray{"a"}}, {"extra", true}}),
              BridgeGitOperation(GitOp::Stage{{"a"}}));
}

class GitArgumentsSpyTest : public GitTest {};

TEST_F(GitArgumentsSpyTest, GitReceivesEachArgumentUnchangedAndOneByOne) {
    const QString repository = makeRepository("args", {{"-odd", "odd\n"}, {"a b.txt", "x\n"}});
    writeFile(repository + "/-odd", "changed\n");

    const QList<BridgeGitOperation> operations{
        GitOp::Stage{{"-odd"}},
        GitOp::Commit{"Subject line\n\n  indented body\n"},
        GitOp::Diff{"a b.txt", BridgeGitChangeScope::workingTree},
        GitOp::PushSetUpstreamTo{"origin", "feature", "main"},
    };
    for (const BridgeGitOperation& operation : operations)
        runGitOperation(operation, repository);

    const auto calls = spyCalls();
    ASSERT_EQ(calls.size(), operations.size());
    for (qsizetype i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].arguments, gitArguments(operations[i]));
        EXPECT_EQ(calls[i].workingDirectory, repository);
    }
    // The file named like an option was staged and committed, with the message as typed.
    EXPECT_EQ(test::runBash("git log -1 --format=%B", repository), "Subject line\n\n  indented body\n\n");
    EXPECT_EQ(test::runBash("git show --name-only --format= HEAD", repository), "-odd\n");
}
