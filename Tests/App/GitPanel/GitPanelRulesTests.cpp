/*
 * Checks the decision functions behind the git panel as plain input and output, with no widget,
 * git process or folder on disk. Small builders make snapshots, branches and changes holding just
 * the fields a rule reads, and the tests pass them to the functions and compare the values
 * returned. Most tests are tables of cases, and a failing row prints its name or input. The push
 * tests also carry one selection through a sequence of calls, where a later expectation depends on
 * the remote and target left by an earlier step.
 */
#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/GitPanelRules.h"
#include "GitPanel/GitPushTargets.h"
#include "GitPanel/GitRefNames.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

BridgeGitBranch branch(const QString& name, BridgeGitBranchKind kind, bool current = false) {
    BridgeGitBranch value;
    value.name = name;
    value.kind = kind;
    value.isCurrent = current;
    return value;
}

// Builds a repository reading without running git. The current branch is the only local branch, so
// passing nullopt gives both a detached HEAD and a snapshot without local branches. Remote
// branches and remotes are separate lists and are not checked against each other, which lets a
// case name a branch whose remote is not listed.
BridgeGitRepositorySnapshot snapshotWith(const QStringList& remotes, const QStringList& remoteBranches,
                                         std::optional<QString> current = QStringLiteral("main"),
                                         std::optional<QString> upstream = std::nullopt) {
    BridgeGitRepositorySnapshot snapshot;
    snapshot.isRepository = true;
    snapshot.branch = current;
    snapshot.upstream = upstream;
    if (current)
        snapshot.branches.append(branch(*current, BridgeGitBranchKind::local, true));
    for (const QString& name : remoteBranches)
        snapshot.branches.append(branch(name, BridgeGitBranchKind::remote));
    for (const QString& name : remotes)
        snapshot.remotes.append(BridgeGitRemote{name, {}, {}});
    return snapshot;
}

TEST(GitRefNames, SplitsARemoteBranchAtItsFirstPiece) {
    using Pair = std::optional<std::pair<QString, QString>>;
    // One leading slash is dropped before the split, so "/origin/main" gives origin and main,
    // while "/main" has just one piece left and gives nothing. Only the first separator after that
    // counts: "a//b" keeps the second slash and yields "/b". An empty remainder, as in "origin/",
    // is no branch.
    const QList<std::pair<QString, Pair>> cases = {
        {"origin/main", std::pair{QString("origin"), QString("main")}},
        {"origin/feature/x", std::pair{QString("origin"), QString("feature/x")}},
        {"/origin/main", std::pair{QString("origin"), QString("main")}},
        {"a//b", std::pair{QString("a"), QString("/b")}},
        {"origin", std::nullopt},
        {"origin/", std::nullopt},
        {"/main", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(splitRemoteBranchName(name), expected) << name.toStdString();
}

TEST(GitRefNames, ARemoteGroupHoldsOnlyItsOwnBranches) {
    // "up" is a prefix of "upstream", so comparing without the slash would put upstream/main into
    // the wrong group. The third branch repeats its remote's prefix inside its name, and the
    // display name loses both occurrences: origin/a/origin/b becomes a/b.
    const auto snapshot =
        snapshotWith({"up", "upstream", "origin"}, {"upstream/main", "origin/main", "origin/a/origin/b"});
    const auto names = [&](const QString& remote) {
        QStringList result;
        for (const RemoteGroupBranch& entry : remoteGroupBranches(snapshot, remote))
            result.append(entry.displayName);
        return result;
    };
    EXPECT_EQ(names("up"), QStringList());
    EXPECT_EQ(names("upstream"), QStringList{"main"});
    EXPECT_EQ(names("origin"), (QStringList{"main", "a/b"}));
}

QStringList targetIDs(const QList<BridgeGitPushTarget>& targets) {
    QStringList ids;
    for (const BridgeGitPushTarget& target : targets)
        ids.append(target.id());
    return ids;
}

// The order ignores case and compares digit runs as numbers: release-2 precedes release-10, and
// Zeta follows release instead of leading the capitals. origin/HEAD is left out, as is the local
// main. Origin2/x is kept although Origin2 is not among the snapshot's remotes, so the targets
// come from the branch names.
TEST(GitPushTargets, SortsRemotesThenBranchesByFileBrowserOrder) {
    const auto snapshot = snapshotWith({"origin", "upstream"},
                                       {"origin/HEAD", "origin/main", "origin/feature/login", "upstream/main",
                                        "origin/release-10", "origin/release-2", "origin/Zeta", "Origin2/x"});
    EXPECT_EQ(targetIDs(pushTargets(snapshot)),
              (QStringList{"origin/feature/login", "origin/main", "origin/release-2", "origin/release-10",
                           "origin/Zeta", "Origin2/x", "upstream/main"}));
}

// The remote is settled first: a chosen one that still exists, then the upstream's, then origin,
// then the first listed. The target is sought only inside that remote: a chosen one that still
// exists, then the upstream or the current branch's namesake, then another branch there.
TEST(GitPushTargets, ResolveTheRemoteAndTargetThePopoverOpensOn) {
    struct Case {
        const char* name;
        BridgeGitRepositorySnapshot snapshot;
        GitPushSelection selection;
        std::optional<QString> remote;
        std::optional<QString> target;
    };
    // In the first case backup/main shares the current branch's name but belongs to the wrong
    // remote, so origin/develop is taken. "zeta" wins over "alpha" because the first remote means
    // the snapshot's order, not the sorted one. A selection pointing at a vanished remote is
    // ignored as a whole rather than keeping its target.
    const QList<Case> cases = {
        {"origin without upstream",
         snapshotWith({"backup", "origin"}, {"backup/main", "origin/develop"}),
         {},
         "origin",
         "origin/develop"},
        {"the upstream's remote",
         snapshotWith({"backup", "origin"}, {"backup/main"}, "main", "backup/main"),
         {},
         "backup",
         "backup/main"},
        {"the first remote", snapshotWith({"zeta", "alpha"}, {}), {}, "zeta", std::nullopt},
        {"the current branch's namesake",
         snapshotWith({"origin"}, {"origin/develop", "origin/main"}),
         {},
         "origin",
         "origin/main"},
        {"a chosen remote that went away",
         snapshotWith({"origin"}, {"origin/main"}),
         {"gone", "gone/x", true},
         "origin",
         "origin/main"},
        {"a chosen target that still exists",
         snapshotWith({"origin"}, {"origin/develop", "origin/main"}),
         {"origin", "origin/develop", false},
         "origin",
         "origin/develop"},
        {"no remote", snapshotWith({}, {}), {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effectivePushRemoteName(c.snapshot, c.selection), c.remote) << c.name;
        const auto target = effectivePushTarget(c.snapshot, c.selection);
        EXPECT_EQ(target ? std::optional(target->id()) : std::nullopt, c.target) << c.name;
    }
}

TEST(GitPushTargets, PickingARemoteAndConfirming) {
    auto snapshot =
        snapshotWith({"origin", "backup", "empty"}, {"origin/develop", "backup/a", "backup/main"});
    // A fresh selection has the current-branch switch on, which the first request below relies on.
    // Syncing fills in origin and, as origin has no main, its develop branch.
    GitPushSelection selection;
    syncPushSelection(snapshot, selection);
    EXPECT_EQ(selection.remoteName, "origin");
    EXPECT_EQ(selection.targetID, "origin/develop");

    // Changing the remote picks the target again instead of keeping the old one: backup/main wins
    // over backup/a as the namesake of main. A remote without branches clears the target.
    selectPushRemote(snapshot, selection, "backup");
    EXPECT_EQ(selection.targetID, "backup/main");
    selectPushRemote(snapshot, selection, "empty");
    EXPECT_EQ(selection.targetID, std::nullopt);

    // The switch on pushes the current branch under its own name; off, the chosen target's branch.
    EXPECT_EQ(pushRequest(snapshot, selection, false), (BridgeGitPushRequest{"empty", "main", true}));
    // With the switch off a target is required, and "empty" has none, so the push can't be
    // submitted. Moving to origin supplies develop and makes the same selection valid again.
    selection.usesCurrentBranchName = false;
    EXPECT_FALSE(canSubmitPush(snapshot, selection, false));
    EXPECT_EQ(pushRequest(snapshot, selection, false), std::nullopt);
    selectPushRemote(snapshot, selection, "origin");
    EXPECT_EQ(pushRequest(snapshot, selection, false), (BridgeGitPushRequest{"origin", "develop", false}));
    // The last argument blocks both functions even for a selection that was valid one line
    // earlier.
    EXPECT_EQ(pushRequest(snapshot, selection, true), std::nullopt);
    EXPECT_FALSE(canSubmitPush(snapshot, selection, true));

    // A detached HEAD with the switch on hands nothing over.
    snapshot.branch.reset();
    selection.usesCurrentBranchName = true;
    // canSubmitPush may be true while pushRequest returns nothing, so a caller has to test the
    // request itself before using it.
    EXPECT_TRUE(canSubmitPush(snapshot, selection, false));
    EXPECT_EQ(pushRequest(snapshot, selection, false), std::nullopt);
}

TEST(GitActionTiles, FollowTheRepositoryAndTheRunningCommand) {
    const auto withUpstream = snapshotWith({"origin"}, {"origin/main"}, "main", "origin/main");
    const auto noUpstream = snapshotWith({"origin"}, {}, "main");
    const auto detached = snapshotWith({"origin"}, {}, std::nullopt);
    const auto noRemote = snapshotWith({}, {}, "main", "elsewhere/main");
    struct Case {
        const char* name;
        BridgeGitRepositorySnapshot snapshot;
        bool canCommit;
        bool canBranch;
        bool running;
        GitActionTiles tiles;
    };
    // Flags are compared by position. The second follows the upstream name alone, so it stays true
    // with no remotes listed. The third needs both a remote and a current branch. The fourth
    // follows canCommit, and the fifth is false when detached even though canBranch is true. A
    // running command gives the default tiles whatever else holds.
    const QList<Case> cases = {
        {"everything", withUpstream, true, true, false, {true, true, true, true, true}},
        {"no upstream", noUpstream, true, true, false, {true, false, true, true, true}},
        {"detached", detached, true, true, false, {true, false, false, true, false}},
        {"no remote", noRemote, true, true, false, {true, true, false, true, true}},
        {"nothing staged, no change", withUpstream, false, false, false, {true, true, true, false, false}},
        {"running", withUpstream, true, true, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gitActionTiles(c.snapshot, c.canCommit, c.canBranch, c.running), c.tiles) << c.name;
}

TEST(GitActionTiles, TheMoveTargetFallsBackToTheCurrentThenTheFirstBranch) {
    auto snapshot = snapshotWith({}, {}, std::nullopt);
    // With no branches there is nothing to fall back to, so the result is empty. The later lines
    // dereference the result, which is valid because the list then holds two branches.
    EXPECT_EQ(effectiveMoveTarget(snapshot, std::nullopt), std::nullopt);
    snapshot.branches = {branch("alpha", BridgeGitBranchKind::local),
                         branch("beta", BridgeGitBranchKind::local)};
    // An ID that matches no branch counts as no choice: alpha is taken as the first branch, then
    // beta once it is marked current. A matching ID beats the current branch, as the last line
    // shows.
    EXPECT_EQ(effectiveMoveTarget(snapshot, "local:gone")->name, "alpha");
    snapshot.branches[1].isCurrent = true;
    EXPECT_EQ(effectiveMoveTarget(snapshot, "local:gone")->name, "beta");
    EXPECT_EQ(effectiveMoveTarget(snapshot, "local:alpha")->name, "alpha");
}

BridgeGitScopedChange change(BridgeGitChangeScope scope, BridgeGitChangeKind kind) {
    BridgeGitScopedChange value;
    value.path = "f";
    value.scope = scope;
    value.kind = kind;
    return value;
}

// The state is gathered over all the targets, so a mixed selection switches on what either member
// needs: staged alone gives no second or fifth flag, and adding an untracked file turns both on
// while the third stays.
TEST(GitChangeMenu, EntriesFollowTheTargets) {
    using S = BridgeGitChangeScope;
    using K = BridgeGitChangeKind;
    const auto staged = change(S::staged, K::modified);
    const auto working = change(S::workingTree, K::modified);
    const auto untracked = change(S::untracked, K::untracked);
    const auto conflicted = change(S::workingTree, K::conflicted);
    EXPECT_EQ(gitChangeMenuState({staged}), (GitChangeMenuState{true, false, true, false, false}));
    EXPECT_EQ(gitChangeMenuState({staged, untracked}), (GitChangeMenuState{true, true, true, false, true}));
    EXPECT_EQ(gitChangeMenuState({working}), (GitChangeMenuState{true, true, false, false, true}));
    // A conflict keeps the flags of an ordinary working tree change and adds the fourth.
    EXPECT_EQ(gitChangeMenuState({conflicted}), (GitChangeMenuState{true, true, false, true, true}));
    EXPECT_EQ(gitChangeMenuState({}), GitChangeMenuState{});
}

TEST(GitChangeMenu, RowTexts) {
    // A trailing slash marks a folder, as git prints for an untracked directory, and must not
    // produce an empty name: "Sources/Assets/" splits into Sources and Assets. A path without a
    // slash has an empty directory, and spaces are kept.
    const QList<std::tuple<QString, QString, QString>> cases = {
        {"Sources/App/main.c", "Sources/App", "main.c"},
        {"Sources/Assets/", "Sources", "Assets"},
        {"README", "", "README"},
        {"a b/c d.txt", "a b", "c d.txt"},
    };
    for (const auto& [path, directory, name] : cases) {
        EXPECT_EQ(changeDirectory(path), directory) << path.toStdString();
        EXPECT_EQ(changeFileName(path), name) << path.toStdString();
    }
}

TEST(GitStashLists, ShowTheFirstEntriesAndCountTheRest) {
    // The columns are count, limit, shown and remainder. Shown is the smaller of count and limit,
    // so 10 entries under a limit of 6 give 6 and 4. A count equal to its limit leaves 0, which
    // means no "more" label.
    const QList<std::tuple<qsizetype, qsizetype, qsizetype, qsizetype>> cases = {
        {10, visibleStashLimit, 6, 4}, {7, visibleStashLimit, 6, 1},       {6, visibleStashLimit, 6, 0},
        {0, visibleStashLimit, 0, 0},  {11, visibleStashFileLimit, 10, 1}, {10, visibleStashFileLimit, 10, 0},
    };
    for (const auto& [count, limit, shown, more] : cases) {
        const GitVisibleSlice slice = visibleSlice(count, limit);
        EXPECT_EQ(slice.shown, shown) << count;
        EXPECT_EQ(slice.more, more) << count;
    }
}

TEST(GitStashLists, AFileChipOpensOnlyItsOwnSectionOfThePatch) {
    // The sections are chosen to be confused with one another: "a" begins "a b.txt", one name
    // holds a quote that git escapes in its header, and one section is a rename. One line ends in
    // a carriage return, which the extracted text must lose.
    const QString patch = "diff --git a/a b/a\n"
                          "--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n"
                          "diff --git a/a b.txt b/a b.txt\n"
                          "new file mode 100644\n@@ -0,0 +1 @@\n+spaced\n"
                          "diff --git \"a/q\\\"uote\" \"b/q\\\"uote\"\n+quoted\r\n"
                          "diff --git a/old.txt b/new.txt\nrename from old.txt\n";
    EXPECT_EQ(stashFileDiff("a b.txt", patch),
              "diff --git a/a b.txt b/a b.txt\nnew file mode 100644\n@@ -0,0 +1 @@\n+spaced");
    EXPECT_EQ(stashFileDiff("a", patch), "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y");
    EXPECT_EQ(stashFileDiff("q\"uote", patch), "diff --git \"a/q\\\"uote\" \"b/q\\\"uote\"\n+quoted");
    // A rename is found by its old path here, although the new path is what the section's b/ side
    // names.
    EXPECT_EQ(stashFileDiff("old.txt", patch), "diff --git a/old.txt b/new.txt\nrename from old.txt");
    // b.txt is the tail of "a b.txt" but not a whole path in the patch, so it must give an empty
    // result. Text without a diff header is treated the same way, not returned whole.
    EXPECT_EQ(stashFileDiff("b.txt", patch), "");
    EXPECT_EQ(stashFileDiff("a", ""), "");
    EXPECT_EQ(stashFileDiff("a", "no header\n"), "");
}

} // namespace
} // namespace corvane::test
