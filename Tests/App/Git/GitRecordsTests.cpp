#include "Git/BridgeGitRepositorySnapshot.h"
#include "Git/GitSortOrder.h"
#include "Localization/LocalizedText.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

BridgeGitRepositorySnapshot snapshotWith(const QList<std::pair<QString, QString>>& statusAndPath) {
    BridgeGitRepositorySnapshot snapshot;
    snapshot.isRepository = true;
    for (const auto& [status, path] : statusAndPath)
        snapshot.changes.append(BridgeGitFileChange{path, status, std::nullopt});
    return snapshot;
}

QStringList ids(const QList<BridgeGitScopedChange>& changes) {
    QStringList result;
    for (const auto& change : changes)
        result.append(change.id());
    return result;
}

QStringList paths(const QList<BridgeGitScopedChange>& changes) {
    QStringList result;
    for (const auto& change : changes)
        result.append(change.path);
    return result;
}

} // namespace

TEST(GitRecordsTest, BranchTitleIsTheBranchOrTheDetachedText) {
    const QString detached = localizedText(QStringLiteral("inspector.git.detached"), QStringLiteral("App"));
    BridgeGitRepositorySnapshot snapshot;
    EXPECT_EQ(snapshot.branchTitle(), detached);
    snapshot.branch = QString();
    EXPECT_EQ(snapshot.branchTitle(), detached);
    snapshot.branch = QStringLiteral("main");
    EXPECT_EQ(snapshot.branchTitle(), "main");
}

TEST(GitRecordsTest, EachStatusGivesItsStagedAndWorkingSides) {
    struct Case {
        const char* status;
        const char* staged; // "scope:code:kind", or "" for none
        const char* working;
    };
    const Case cases[] = {
        {"MM", "staged:M:modified", "workingTree:M:modified"},
        {"A ", "staged:A:added", ""},
        {" D", "", "workingTree:D:deleted"},
        {"??", "", "untracked:?:untracked"},
        {"T ", "staged:T:modified", ""},
        {"UU", "staged:U:conflicted", "workingTree:U:conflicted"},
        {"R ", "staged:R:renamed", ""},
        {"M", "staged:M:modified", ""},
        {"", "", ""},
    };
    const auto describe = [](const std::optional<BridgeGitScopedChange>& side) {
        return side ? toString(side->scope) + ":" + side->code + ":" + toString(side->kind) : QString();
    };
    for (const Case& c : cases) {
        const BridgeGitFileChange change{QStringLiteral("f.txt"), QString::fromLatin1(c.status),
                                         std::nullopt};
        EXPECT_EQ(describe(change.stagedSide()), c.staged) << "status '" << c.status << "'";
        EXPECT_EQ(describe(change.workingSide()), c.working) << "status '" << c.status << "'";
        if (const auto side = change.workingSide()) {
            EXPECT_EQ(side->rawStatus, c.status);
        }
    }
}

TEST(GitRecordsTest, ScopedChangesListTheStagedSideFirstWithDistinctIdentities) {
    const auto snapshot = snapshotWith({{"MM", "src/a.c"}, {"??", "new.txt"}});
    const auto sides = snapshot.scopedChanges();
    EXPECT_EQ(ids(sides), QStringList({"staged:M:src/a.c", "workingTree:M:src/a.c", "untracked:?:new.txt"}));
    EXPECT_FALSE(sides[0].isUnstaged());
    EXPECT_TRUE(sides[1].isUnstaged());
    EXPECT_TRUE(sides[2].isUnstaged());
    const QSet<BridgeGitChangeID> expected{
        {BridgeGitChangeScope::staged, "src/a.c", BridgeGitChangeKind::modified},
        {BridgeGitChangeScope::workingTree, "src/a.c", BridgeGitChangeKind::modified},
        {BridgeGitChangeScope::untracked, "new.txt", BridgeGitChangeKind::untracked}};
    EXPECT_EQ(snapshot.scopedChangeIDs(), expected);
}

TEST(GitRecordsTest, GroupsFollowKindOrderAndSortPathsByValue) {
    const auto snapshot = snapshotWith({{" D", "gone.txt"},
                                        {" M", "b/file10.txt"},
                                        {" M", "b/file9.txt"},
                                        {"??", "x.txt"},
                                        {"A ", "new.c"}});
    const auto working = snapshot.workingTreeChanges();
    ASSERT_EQ(working.size(), 3);
    EXPECT_EQ(working[0].kind, BridgeGitChangeKind::modified);
    EXPECT_EQ(paths(working[0].changes), QStringList({"b/file9.txt", "b/file10.txt"}));
    EXPECT_EQ(working[1].kind, BridgeGitChangeKind::deleted);
    EXPECT_EQ(working[2].kind, BridgeGitChangeKind::untracked);
    EXPECT_EQ(working[2].id(), "untracked");

    const auto staged = snapshot.stagedChanges();
    ASSERT_EQ(staged.size(), 1);
    EXPECT_EQ(staged[0].kind, BridgeGitChangeKind::added);
    EXPECT_TRUE(snapshotWith({{" M", "a"}, {"??", "b"}}).stagedChanges().isEmpty());
}

TEST(GitRecordsTest, FileChangesSortStagedThenWorkingTreeThenUntracked) {
    QList<BridgeGitFileChange> changes{{"b.txt", "??", {}},
                                       {"a.txt", " M", {}},
                                       {"z.txt", "M ", {}},
                                       {"file10", "A ", {}},
                                       {"file9", "A ", {}}};
    std::stable_sort(changes.begin(), changes.end(), fileChangeOrder);
    QStringList order;
    for (const auto& change : changes)
        order.append(change.path);
    EXPECT_EQ(order, QStringList({"file9", "file10", "z.txt", "a.txt", "b.txt"}));
}

TEST(GitRecordsTest, LetterCaseWeighsLessThanLettersAndEqualKeysKeepTheirOrder) {
    QStringList names{"Banana", "apple", "Apple", "cherry"};
    sortByLocalizedStandardOrder(names, [](const QString& name) { return name; });
    EXPECT_EQ(names.indexOf("apple") < names.indexOf("Banana"), true);
    EXPECT_EQ(names.indexOf("Apple") < names.indexOf("Banana"), true);
    EXPECT_EQ(names.last(), "cherry");

    QList<std::pair<QString, int>> equalKeys{{"same", 1}, {"same", 2}, {"same", 3}};
    sortByLocalizedStandardOrder(equalKeys, [](const auto& entry) { return entry.first; });
    EXPECT_EQ(equalKeys[0].second, 1);
    EXPECT_EQ(equalKeys[2].second, 3);
}

TEST(GitRecordsTest, StagedFileCountCountsChangesWithAnIndexSide) {
    EXPECT_EQ(snapshotWith({{"MM", "a"}, {"A ", "b"}, {" M", "c"}, {"??", "d"}}).stagedFileCount(), 2);
}

TEST(GitRecordsTest, IdentitiesAreBuiltFromFields) {
    const BridgeGitBranch local{"main", BridgeGitBranchKind::local, std::nullopt, true};
    const BridgeGitBranch remote{"origin/main", BridgeGitBranchKind::remote, std::nullopt, false};
    const BridgeGitBranch sameNameRemote{"main", BridgeGitBranchKind::remote, std::nullopt, false};
    EXPECT_EQ(local.id(), "local:main");
    EXPECT_EQ(remote.id(), "remote:origin/main");
    EXPECT_NE(local.id(), sameNameRemote.id());
    EXPECT_EQ(
        (BridgeGitRecentLocation{"feature", "abc", BridgeGitRecentLocationKind::localBranch, false}.id()),
        "localBranch:feature:abc");
    EXPECT_EQ((BridgeGitGraphEdge{"p", "c"}.id()), "p->c");
    EXPECT_EQ((BridgeGitFileChange{"a.txt", " M", {}}.id()), " M:a.txt");
}

TEST(GitRecordsTest, StatusLettersMapToKinds) {
    const std::pair<const char*, BridgeGitChangeKind> cases[] = {
        {"M", BridgeGitChangeKind::modified},  {"A", BridgeGitChangeKind::added},
        {"D", BridgeGitChangeKind::deleted},   {"R", BridgeGitChangeKind::renamed},
        {"C", BridgeGitChangeKind::copied},    {"U", BridgeGitChangeKind::conflicted},
        {"?", BridgeGitChangeKind::untracked}, {"T", BridgeGitChangeKind::modified},
        {"", BridgeGitChangeKind::modified},   {"AA", BridgeGitChangeKind::modified},
    };
    for (const auto& [letter, kind] : cases)
        EXPECT_EQ(changeKindForStatusLetter(QString::fromLatin1(letter), BridgeGitChangeKind::modified), kind)
            << letter;
    EXPECT_EQ(changeKindForStatusLetter("X", BridgeGitChangeKind::copied), BridgeGitChangeKind::copied);
}

TEST(GitRecordsTest, EnumerationTextsAreExactAndCaseSensitive) {
    for (const BridgeGitChangeKind kind : allBridgeGitChangeKinds())
        EXPECT_EQ(parseBridgeGitChangeKind(toString(kind)), kind);
    EXPECT_EQ(parseBridgeGitChangeScope("workingTree"), BridgeGitChangeScope::workingTree);
    EXPECT_FALSE(parseBridgeGitChangeScope("WorkingTree"));
    EXPECT_FALSE(parseBridgeGitRefKind("Tag"));
    EXPECT_EQ(parseBridgeGitRecentLocationKind("remoteBranch"), BridgeGitRecentLocationKind::remoteBranch);
}

TEST(GitRecordsTest, RepositoryPathsMapIntoTheProjectByItsPrefix) {
    BridgeGitRepositorySnapshot snapshot;
    snapshot.projectPrefix = QStringLiteral("apps/web/");
    EXPECT_EQ(snapshot.projectRelativePath("apps/web/src/main.c"), "src/main.c");
    EXPECT_FALSE(snapshot.projectRelativePath("apps/webapp/x.c"));
    EXPECT_FALSE(snapshot.projectRelativePath("README.md"));
    snapshot.projectPrefix.clear();
    EXPECT_EQ(snapshot.projectRelativePath("README.md"), "README.md");
}
