#include "Git/GitOutputParsers.h"
#include "Git/GitRemoteRedaction.h"
#include "Git/GitText.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString us = QString(QChar(0x1F));
const QString rs = QString(QChar(0x1E));
const QString nul = QString(QChar(0));

QString record(const QStringList& fields) {
    return fields.join(us) + rs;
}

QStringList names(const QList<BridgeGitRef>& refs) {
    QStringList result;
    for (const auto& ref : refs)
        result.append(ref.name + "|" + ref.fullName + "|" + toString(ref.kind));
    return result;
}

} // namespace

TEST(GitOutputParsersTest, BranchesKeepTheirUpstreamAndCurrentMarkAndDropARemotesHead) {
    const QString locals = "main" + nul + "origin/main" + nul + "*\n" + "topic" + nul + nul + " \n" +
                           "later" + nul + "origin/later\n" + "file10\nfile9\n" + nul + "x" + nul + "*\n";
    const auto branches = parseBranches(locals, BridgeGitBranchKind::local, "later");
    ASSERT_EQ(branches.size(), 5);
    EXPECT_EQ(branches[0], (BridgeGitBranch{"file9", BridgeGitBranchKind::local, std::nullopt, false}));
    EXPECT_EQ(branches[1].name, "file10");
    EXPECT_EQ(branches[2], (BridgeGitBranch{"later", BridgeGitBranchKind::local, "origin/later", true}));
    EXPECT_EQ(branches[3], (BridgeGitBranch{"main", BridgeGitBranchKind::local, "origin/main", true}));
    EXPECT_EQ(branches[4], (BridgeGitBranch{"topic", BridgeGitBranchKind::local, std::nullopt, false}));

    const QString remotes = "origin/HEAD" + nul + nul + "\n" + "origin/main" + nul + nul + "*\n";
    const auto remote = parseBranches(remotes, BridgeGitBranchKind::remote, "origin/main");
    ASSERT_EQ(remote.size(), 1);
    EXPECT_EQ(remote[0], (BridgeGitBranch{"origin/main", BridgeGitBranchKind::remote, std::nullopt, false}));
}

TEST(GitOutputParsersTest, DecorationTokensGiveRefsOfTheirKind) {
    const std::pair<const char*, QStringList> cases[] = {
        {"HEAD -> refs/heads/main", {"HEAD|HEAD|head", "main|refs/heads/main|localBranch"}},
        {"tag: refs/tags/v1.0", {"v1.0|refs/tags/v1.0|tag"}},
        {"tag: v2", {"v2|refs/tags/v2|tag"}},
        {"refs/remotes/origin/topic", {"origin/topic|refs/remotes/origin/topic|remoteBranch"}},
        {"remotes/origin/x", {"origin/x|refs/remotes/origin/x|remoteBranch"}},
        {"feature/login", {"feature/login|refs/heads/feature/login|localBranch"}},
        {"refs/stash", {"refs/stash|refs/stash|other"}},
        {"  ", {}},
    };
    for (const auto& [token, expected] : cases)
        EXPECT_EQ(names(parseDecorationToken(token, "c1")), expected) << token;
    EXPECT_EQ(parseDecorations("HEAD -> refs/heads/main, tag: refs/tags/v1,, refs/remotes/origin/main", "c1")
                  .size(),
              4);
}

TEST(GitOutputParsersTest, CommitLogReadsRecordsEdgesAndRefsOnce) {
    const QString output =
        record({"c3", "c3a", "c2 c1", "HEAD -> refs/heads/main, refs/remotes/origin/main", "Ada", "ada@x",
                "1.5", "Merge topic", "Body line\n\n  indented\n"}) +
        "\n" +
        record({"c2", "c2a", "c0", "refs/heads/main, tag: refs/tags/v1", "Bob", "bob@x", "0", "Second", ""}) +
        "\n" + record({"bad", "only", "eight", "fields", "a", "b", "0", "s"}) + "\n" +
        record({"c0", "c0a", "", "", "Eve", "eve@x", "not-a-time", "Root", ""}) + "\n";
    const BridgeGitCommitLog log = parseCommitLog(output);
    ASSERT_EQ(log.commits.size(), 3);
    const BridgeGitCommit& merge = log.commits[0];
    EXPECT_EQ(merge.parentIDs, QStringList({"c2", "c1"}));
    EXPECT_EQ(merge.refNames, QStringList({"main", "origin/main"}));
    EXPECT_EQ(merge.authoredAt, QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    // Line breaks at the record's ends go; those inside the body stay.
    EXPECT_EQ(merge.body, "Body line\n\n  indented");
    EXPECT_EQ(log.commits[1].authoredAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(log.commits[1].refNames, QStringList({"main", "v1"}));
    EXPECT_TRUE(log.commits[2].parentIDs.isEmpty());
    EXPECT_FALSE(log.commits[2].authoredAt);

    QStringList edges;
    for (const auto& edge : log.graphEdges)
        edges.append(edge.id());
    EXPECT_EQ(edges, QStringList({"c2->c3", "c1->c3", "c0->c2"}));

    QStringList refs;
    for (const auto& ref : log.refs)
        refs.append(ref.fullName + "@" + ref.commitID);
    EXPECT_EQ(refs, QStringList(
                        {"HEAD@c3", "refs/heads/main@c3", "refs/remotes/origin/main@c3", "refs/tags/v1@c2"}));
}

// The stash's tip and the commits it keeps beside the work leave the history; one a branch holds stays.
TEST(GitOutputParsersTest, TheStashsOwnCommitsLeaveTheHistoryUnlessARefHoldsThem) {
    const auto subjects = [](const QString& indexRefs) {
        const QString output =
            record({"s", "sa", "c2 i u", "refs/stash", "A", "a@x", "3", "WIP on main: Second", ""}) +
            record({"u", "ua", "", "", "A", "a@x", "3", "untracked files on main: Second", ""}) +
            record({"i", "ia", "c2", indexRefs, "A", "a@x", "3", "index on main: Second", ""}) +
            record({"c2", "c2a", "c0", "HEAD -> refs/heads/main", "A", "a@x", "2", "Second", ""}) +
            record({"c0", "c0a", "", "", "A", "a@x", "1", "Root", ""});
        const BridgeGitCommitLog log = withoutStashCommits(parseCommitLog(output));
        QStringList seen;
        for (const auto& commit : log.commits)
            seen.append(commit.id);
        for (const auto& edge : log.graphEdges)
            seen.append(edge.id());
        for (const auto& ref : log.refs)
            seen.append(ref.fullName);
        return seen.join(' ');
    };
    EXPECT_EQ(subjects(""), "c2 c0 c0->c2 HEAD refs/heads/main");
    EXPECT_EQ(subjects("refs/heads/keep"), "i c2 c0 c2->i c0->c2 HEAD refs/heads/keep refs/heads/main");
}

TEST(GitOutputParsersTest, RemotesGatherTheirAddressesWithoutCredentials) {
    const QString output = "origin\thttps://ada:t0ken@example.com/r.git (fetch)\n"
                           "origin\thttps://ada:t0ken@example.com/r.git (push)\n"
                           "mirror\tgit@example.com:r.git (push)\n"
                           "odd\t/path with blank (fetch)\n"
                           "other\tssh://git@example.com/r.git (weird)\n"
                           "short line\n";
    const auto remotes = parseRemotes(output);
    ASSERT_EQ(remotes.size(), 4);
    EXPECT_EQ(remotes[0], (BridgeGitRemote{"mirror", std::nullopt, "git@example.com:r.git"}));
    EXPECT_EQ(remotes[1], (BridgeGitRemote{"odd", std::nullopt, std::nullopt})); // "with" is no role
    EXPECT_EQ(remotes[2], (BridgeGitRemote{"origin", "https://ada:***@example.com/r.git",
                                           "https://ada:***@example.com/r.git"}));
    EXPECT_EQ(remotes[3], (BridgeGitRemote{"other", std::nullopt, std::nullopt}));
}

TEST(GitOutputParsersTest, CredentialsInAddressesAreReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@host/r.git", "https://user:***@host/r.git"},
        {"https://ghp_abc123@github.com/o/r.git", "https://***@github.com/o/r.git"},
        {"ssh://git@host/r.git", "ssh://git@host/r.git"},
        {"ssh://git:pw@host/r.git", "ssh://git:***@host/r.git"},
        {"git@github.com:o/r.git", "git@github.com:o/r.git"},
        {"fatal: 'https://a:b@h/x' and https://c:d@h/y", "fatal: 'https://a:***@h/x' and https://c:***@h/y"},
        {"mail me at ada@example.com", "mail me at ada@example.com"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(redactRemoteCredentials(text), expected) << text;
}

TEST(GitOutputParsersTest, StatusEntriesConsumeRenameSourcesAndSkipShortEntries) {
    const QString output = "R  new.txt" + nul + "old.txt" + nul + " M changed.txt" + nul + "?? a b.txt" +
                           nul + "MM" + nul + "C  copy.txt" + nul + "source.txt" + nul + "UU both.txt" + nul;
    const auto changes = parseStatusEntries(output);
    QStringList found;
    for (const auto& change : changes)
        found.append(change.status + "|" + change.path);
    EXPECT_EQ(found,
              QStringList({"??|a b.txt", "UU|both.txt", " M|changed.txt", "C |copy.txt", "R |new.txt"}));
    EXPECT_TRUE(parseStatusEntries("").isEmpty());
}

// A staged deletion of a file that is back on disk: one path, two entries, both kept in git's order.
TEST(GitOutputParsersTest, APathListedTwiceKeepsBothEntries) {
    const auto changes = parseStatusEntries("D  a.txt" + nul + "?? a.txt" + nul + " M b.txt" + nul);
    QStringList found;
    for (const auto& change : changes)
        found.append(change.status + "|" + change.path);
    EXPECT_EQ(found, QStringList({"D |a.txt", "??|a.txt", " M|b.txt"}));
}

TEST(GitOutputParsersTest, NonEmptyLinesAreTrimmed) {
    EXPECT_EQ(nonEmptyLines(" a \n\n b\n"), QStringList({"a", "b"}));
    EXPECT_EQ(nonEmptyLines("a\r\n \t\nb"), QStringList({"a", "b"}));
}

TEST(GitOutputParsersTest, StashSubjectsGiveBranchAndMessage) {
    const std::tuple<const char*, std::optional<QString>, const char*> cases[] = {
        {"WIP on main: 1a2b3c4 fix parser", QStringLiteral("main"), "1a2b3c4 fix parser"},
        {"On feature/x: my work", QStringLiteral("feature/x"), "my work"},
        {"  no colon at all  ", std::nullopt, "no colon at all"},
        {"On main:", QStringLiteral("main"), "On main:"},
        {"on main: x", std::nullopt, "x"},
        {"On : x", std::nullopt, "x"},
    };
    for (const auto& [subject, branch, message] : cases) {
        EXPECT_EQ(stashSubjectBranch(subject), branch) << subject;
        EXPECT_EQ(stashSubjectMessage(subject), message) << subject;
    }
}

TEST(GitOutputParsersTest, StashListKeepsEachRecordsPositionAsItsIndex) {
    const QString output = record({"s0", "1700000000", "On main: first"}) + "\n" + record({"s1", "170"}) +
                           "\n" + record({"s2", "", "WIP on dev: abc second", "extra"});
    const auto stashes = parseStashList(output);
    ASSERT_EQ(stashes.size(), 2);
    EXPECT_EQ(stashes[0],
              (BridgeGitStashEntry{0, "stash@{0}", "s0", "main", "first",
                                   QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), std::nullopt}));
    EXPECT_EQ(stashes[1].index, 2);
    EXPECT_EQ(stashes[1].refName, "stash@{2}");
    EXPECT_EQ(stashes[1].branch, "dev");
    EXPECT_FALSE(stashes[1].createdAt);
}

TEST(GitOutputParsersTest, RecentCheckoutsListEachBranchOnceAndCommitsByHash) {
    const QList<BridgeGitBranch> branches{{"main", BridgeGitBranchKind::local, std::nullopt, false},
                                          {"feature", BridgeGitBranchKind::local, std::nullopt, true},
                                          {"origin/topic", BridgeGitBranchKind::remote, std::nullopt, false},
                                          {"main", BridgeGitBranchKind::remote, std::nullopt, false}};
    const QString output = record({"h5", "checkout: moving from main to feature"}) +
                           record({"h4", "checkout: moving from feature to main"}) +
                           record({"h3", "checkout: moving from main to feature"}) +
                           record({"h2", "checkout: moving from x to 1a2b3c4"}) +
                           record({"h2", "checkout: moving from y to 1a2b3c4"}) +
                           record({"h1", "checkout: moving from main to origin/topic"}) +
                           record({"h0", "commit: not a checkout"}) +
                           record({"", "checkout: moving from a to b"}) +
                           record({"h9", "checkout: moving from a to "});
    const auto locations = parseRecentCheckouts(output, branches);
    ASSERT_EQ(locations.size(), 4);
    EXPECT_EQ(locations[0],
              (BridgeGitRecentLocation{"feature", "h5", BridgeGitRecentLocationKind::localBranch, true}));
    EXPECT_EQ(locations[1],
              (BridgeGitRecentLocation{"main", "h4", BridgeGitRecentLocationKind::localBranch, false}));
    EXPECT_EQ(locations[2],
              (BridgeGitRecentLocation{"1a2b3c4", "h2", BridgeGitRecentLocationKind::commit, false}));
    EXPECT_EQ(locations[3], (BridgeGitRecentLocation{"origin/topic", "h1",
                                                     BridgeGitRecentLocationKind::remoteBranch, false}));
}

TEST(GitOutputParsersTest, TagsArePeeledSortedByValueAndMalformedLinesDropped) {
    const QString output = "release-10" + nul + "obj10" + nul + "commit10" + nul + "Release ten" + nul +
                           "1700000000\n" + "release-9" + nul + "commit9" + nul + nul + nul + "\n" + "four" +
                           nul + "a" + nul + "b" + nul + "c\n" + "nothing" + nul + nul + nul + nul + "1\n";
    const auto tags = parseTags(output);
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0], (BridgeGitTag{"release-9", "commit9", "commit9", std::nullopt, std::nullopt}));
    EXPECT_EQ(tags[1], (BridgeGitTag{"release-10", "obj10", "commit10", "Release ten",
                                     QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)}));
}

TEST(GitOutputParsersTest, TimesAndCountsMustBeWholeNumbers) {
    EXPECT_EQ(parseGitTime("1.5"), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    for (const char* refused : {"", " 1", "1 ", "nan", "inf", "0x10", "1e400", "12abc"})
        EXPECT_FALSE(parseGitTime(refused)) << refused;
    EXPECT_EQ(parseGitInteger("+3"), 3);
    EXPECT_EQ(parseGitInteger("-2"), -2);
    EXPECT_FALSE(parseGitInteger("3.0"));
    EXPECT_FALSE(parseGitInteger("٣")); // a digit, but not a decimal one git would print
    EXPECT_EQ(splitAtWhitespace("3\t0\n"), QStringList({"3", "0"}));
}

// A path git printed with bytes that are not UTF-8 is a folder's trouble when git names a folder, or when
// the bytes lie in a folder on the way and the file's own name reads well.
TEST(GitOutputParsersTest, AnUnreadablePathSaysWhetherTheNameAtFaultIsAFolders) {
    const QString bad(QChar::ReplacementCharacter);
    const struct {
        QString path;
        bool unreadable;
        bool folder;
    } cases[] = {
        {"src/notes.txt", false, false},           {"notes" + bad + ".txt", true, false},
        {"src/notes" + bad + ".txt", true, false}, {"src" + bad + "/", true, true},
        {"src" + bad + "/notes.txt", true, true},  {"src" + bad + "/notes" + bad + ".txt", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUnreadableGitPath(c.path), c.unreadable) << c.path.toStdString();
        EXPECT_EQ(isUnreadableFolderPath(c.path), c.folder) << c.path.toStdString();
    }
}
