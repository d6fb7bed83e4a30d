// The git actions against fixture repositories with a local bare remote and a scripted merge tool: what
// git ran (the spy), what the repository holds afterwards, and what the banner says.
#include "InspectorTestSupport.h"

#include "Diff/DiffPane.h"
#include "Diff/GitDiffPreviewPopover.h"
#include "Git/GitRefNameCheck.h"
#include "GitPanel/BridgeGitPushRequest.h"
#include "Inspector/InspectorSettings.h"
#include "Localization/LocalizedText.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace corvane::test {
namespace {

// Expected messages are looked up by key, so a reworded translation doesn't break a comparison; an
// unknown key or a wrong argument list still would. The arguments fill the placeholders of the
// string, such as the "2" in the stash title.
QString text(const QString& key, const QStringList& arguments = {}) {
    return localizedText(key, QStringLiteral("App"), arguments);
}

// A test builds a repository with makeRepository, writeFile and git, opens it with shownOnGit,
// then starts an action on the model. What git ran is read back through writes, ran or spyRecords,
// and what it left behind through git and the files on disk. The two fields at the end stand in
// for the user at a confirmation.
class InspectorGitActionsTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        // The lambda reads answer when the question is asked, not when it is installed, so a test
        // can refuse first and agree later on the same model. The title is recorded in both cases,
        // which lets a test tell a refused question from one that was never put.
        confirm = [this](const InspectorConfirmation& question) {
            questions.append(question.title);
            return answer;
        };
    }

    // Returns a model whose git snapshot is loaded and whose spy log is empty. The order matters:
    // the tab is chosen before the model is made, loading is waited for, the monitor is stopped,
    // and the log is deleted last, so nothing of the start-up counts as part of the action under
    // test. With the monitor stopped, a test that changes the repository by hand has to ask for a
    // refresh itself.
    std::unique_ptr<BridgeInspectorModel> shownOnGit(const QString& folder) {
        (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
        auto model = makeModel(project(folder));
        model->appear();
        waitForQuiet(*model);
        model->stopGitMonitor();
        QFile::remove(spyLog);
        return model;
    }

    // A path alone doesn't identify a row: a file that is staged and then edited again has one row
    // per scope. The result is empty when no row matches, so a caller that dereferences it at once
    // relies on its repository setup having produced that row. The snapshot must be loaded
    // already.
    static std::optional<BridgeGitScopedChange> changeAt(const BridgeInspectorModel& model,
                                                         const QString& path, BridgeGitChangeScope scope) {
        for (const auto& change : model.gitSnapshot()->scopedChanges())
            if (change.path == path && change.scope == scope)
                return change;
        return std::nullopt;
    }

    // The argument lists git received, without the snapshot's reads.
    QList<QStringList> writes() const {
        // Commands are judged by their first argument alone, so a `branch`, `remote` or `config`
        // that changes something is filtered out here too. Tests about those look at spyRecords or
        // at the repository instead.
        static const QStringList reads{"rev-parse", "status", "log",    "for-each-ref",
                                       "stash",     "remote", "branch", "merge-base",
                                       "rev-list",  "reflog", "config", "ls-files"};
        QList<QStringList> result;
        for (const auto& record : spyRecords()) {
            const QString command = record.arguments.value(0);
            const bool listing =
                command == QLatin1String("stash") && record.arguments.value(1) == QLatin1String("list");
            // "stash" is in the list of reads, yet its subcommands differ: `stash list` is
            // dropped, while `stash push` and `stash drop` are let back in by the second half of
            // the condition.
            if (!reads.contains(command) || (command == QLatin1String("stash") && !listing))
                result.append(record.arguments);
        }
        return result;
    }

    // Looks at the whole log, reads included, and compares the subcommand only: ran("merge") is
    // not satisfied by `merge-base`.
    bool ran(const QString& command) const {
        for (const auto& record : spyRecords())
            if (record.arguments.value(0) == command)
                return true;
        return false;
    }

    // Waits until the action and the refresh after it are over, so the checks that follow see the
    // final state. Where a test expects that nothing starts, it calls the model directly and
    // checks hasGitCommandTask at once, because after a wait a task that had run would be gone.
    void act(BridgeInspectorModel& model, const std::function<void()>& action) {
        action();
        waitForQuiet(model);
    }

    // GoogleTest makes a new fixture object for each test, so an answer of false or a recorded
    // question doesn't reach the next test.
    bool answer = true;
    QStringList questions;
};

TEST_F(InspectorGitActionsTest, BothRowsOfAChangedAndStagedFileStageAndUnstageItsPathOnce) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("src/a.c"), "one\n"}});
    // The index gets "two" and the disk keeps "three", both different from the committed "one".
    // That gives src/a.c a staged row and a working tree row at the same time.
    writeFile(folder + QStringLiteral("/src/a.c"), "two\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("src/a.c")});
    writeFile(folder + QStringLiteral("/src/a.c"), "three\n");
    auto model = shownOnGit(folder);
    const auto staged = *changeAt(*model, QStringLiteral("src/a.c"), BridgeGitChangeScope::staged);
    const auto working = *changeAt(*model, QStringLiteral("src/a.c"), BridgeGitChangeScope::workingTree);

    // Two rows go in but they share one path, so a single `add` with the path named once must come
    // out.
    act(*model, [&] { model->stageGitChanges({staged, working}); });
    EXPECT_EQ(writes(), (QList<QStringList>{{"add", "--", "src/a.c"}}));
    QFile::remove(spyLog);
    // The staged row is fetched again because staging replaced the index content it described. The
    // working row is deliberately the one from before, and its path must still not be repeated in
    // the command.
    const auto nowStaged = *changeAt(*model, QStringLiteral("src/a.c"), BridgeGitChangeScope::staged);
    act(*model, [&] { model->unstageGitChanges({nowStaged, working}); });
    EXPECT_EQ(writes(), (QList<QStringList>{{"restore", "--staged", "--", "src/a.c"}}));

    // Unstaging what has no staged side runs nothing and says nothing.
    QFile::remove(spyLog);
    // The success of the unstage above would otherwise still be showing, and the last check could
    // not tell silence from old feedback.
    model->dismissGitCommandFeedback();
    model->unstageGitChanges(
        {*changeAt(*model, QStringLiteral("src/a.c"), BridgeGitChangeScope::workingTree)});
    EXPECT_FALSE(model->hasGitCommandTask());
    EXPECT_FALSE(model->gitCommandFeedback());
}

TEST_F(InspectorGitActionsTest, ClicksWithShiftAndCtrlSelectRangesAndToggle) {
    const QString folder =
        makeRepository(QStringLiteral("repo"), {{QStringLiteral("a"), "a\n"}, {QStringLiteral("b"), "b\n"}});
    // Staging "A" and then writing "AA" gives a two rows, so the four rows cover three files and
    // the selection has to work on rows, not on paths.
    writeFile(folder + QStringLiteral("/a"), "A\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("a")});
    writeFile(folder + QStringLiteral("/a"), "AA\n");
    writeFile(folder + QStringLiteral("/b"), "B\n");
    writeFile(folder + QStringLiteral("/c"), "c\n");
    auto model = shownOnGit(folder);
    const auto snapshot = *model->gitSnapshot();
    const auto rows = snapshot.scopedChanges(); // a staged, a working, b working, c untracked
    ASSERT_EQ(rows.size(), 4);
    const auto ids = [&](std::initializer_list<int> indexes) {
        QSet<BridgeGitChangeID> set;
        for (const int index : indexes)
            set.insert(changeIDOf(rows[index]));
        return set;
    };
    // The preview is set once, before the loop: the first click proves that selecting closes it,
    // and the later rounds that it stays closed.
    model->setGitDiffPreview(BridgeGitDiffPreviewRequest{folder, {rows[0]}, QUuid::createUuid()});

    // The entries build on each other and can't be reordered. Shift spans from the anchor and
    // leaves it in place: from 1, a click on 3 gives 1 to 3, and a click on 0 then gives 0 and 1,
    // dropping 2 and 3. Ctrl toggles one row and moves the anchor to it, even when the row was
    // just deselected, as row 1 is. A plain click starts over with its own row.
    const struct {
        int row;
        Qt::KeyboardModifiers modifiers;
        QSet<BridgeGitChangeID> selected;
        int anchor;
    } clicks[] = {
        {1, Qt::ShiftModifier, ids({1}), 1}, // no anchor yet: the clicked row alone
        {3, Qt::ShiftModifier, ids({1, 2, 3}), 1},
        {0, Qt::ShiftModifier, ids({0, 1}), 1},
        {3, Qt::ControlModifier, ids({0, 1, 3}), 3},
        {1, Qt::ControlModifier, ids({0, 3}), 1},
        {2, Qt::NoModifier, ids({2}), 2},
        {0, Qt::ShiftModifier | Qt::ControlModifier, ids({0, 1, 2}), 2},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.row);
        model->selectGitChange(rows[click.row], snapshot, click.modifiers);
        EXPECT_EQ(model->selectedGitChangeIDs(), click.selected);
        EXPECT_EQ(model->gitSelectionAnchorID(), changeIDOf(rows[click.anchor]));
        EXPECT_FALSE(model->gitDiffPreview());
    }

    // A context action on a selected row takes the selection in snapshot order; elsewhere the row alone.
    const auto rowIDs = [](const QList<BridgeGitScopedChange>& changes) {
        QStringList result;
        for (const auto& change : changes)
            result.append(change.id());
        return result;
    };
    // The last click left rows 0, 1 and 2 selected. Row 1 is among them and brings the other two
    // along; row 3 is not and stands alone.
    EXPECT_EQ(rowIDs(model->gitContextChanges(rows[1], snapshot)), rowIDs({rows[0], rows[1], rows[2]}));
    EXPECT_EQ(rowIDs(model->gitContextChanges(rows[3], snapshot)), rowIDs({rows[3]}));
}

TEST_F(InspectorGitActionsTest, DiscardRestoresTrackedFilesAndRemovesOnlyWhatGitCallsUntracked) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("kept.txt"), "kept\n"},
                                                                   {QStringLiteral(".gitignore"), ".env\n"}});
    // This file lies outside the repository and is reached in two ways below: through a symbolic
    // link, and through a path with "..". It must survive both.
    const QString outside = env.root() + QStringLiteral("/outside.txt");
    writeFile(outside, "outside\n");
    writeFile(folder + QStringLiteral("/kept.txt"), "changed\n");
    writeFile(folder + QStringLiteral("/new.txt"), "new\n");
    // Nothing in ud is tracked, so git status reports the directory as one row, "ud/", and not its
    // files. The discard therefore has to find out for itself which files below it git really
    // calls untracked.
    writeFile(folder + QStringLiteral("/ud/one.txt"), "1\n");
    writeFile(folder + QStringLiteral("/ud/deep/two.txt"), "2\n");
    writeFile(folder + QStringLiteral("/ud/.env"), "SECRET=1\n");
    QFile::link(outside, folder + QStringLiteral("/link.txt"));
    auto model = shownOnGit(folder);
    const auto untracked = [&](const QString& path) {
        return *changeAt(*model, path, BridgeGitChangeScope::untracked);
    };
    const auto targets = QList<BridgeGitScopedChange>{
        *changeAt(*model, QStringLiteral("kept.txt"), BridgeGitChangeScope::workingTree),
        untracked(QStringLiteral("new.txt")), untracked(QStringLiteral("ud/")),
        untracked(QStringLiteral("link.txt"))};

    // With the answer no, the question is put once and everything stops there: no task, no
    // feedback, no file touched.
    answer = false;
    model->discardGitChanges(targets);
    EXPECT_EQ(questions, QStringList{text(QStringLiteral("inspector.git.discard.title"))});
    EXPECT_FALSE(model->hasGitCommandTask());
    EXPECT_FALSE(model->gitCommandFeedback());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/new.txt")));

    answer = true;
    act(*model, [&] { model->discardGitChanges(targets); });
    // Only the tracked file goes through a git command that changes something. The untracked ones
    // are gone afterwards without a `clean` in the log.
    EXPECT_EQ(writes(), (QList<QStringList>{{"restore", "--", "kept.txt"}}));
    EXPECT_EQ(model->gitCommandFeedback()->status, BridgeGitCommandFeedback::Status::success);
    EXPECT_EQ(git(folder, {QStringLiteral("show"), QStringLiteral(":kept.txt")}), "kept\n");
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/new.txt")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/ud/one.txt")));
    // The directory deep held nothing but an untracked file and goes with it, while ud has to stay
    // because .env is still inside.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/ud/deep")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/ud/.env")))
        << "git ignores it: it is not ours to remove";
    // isSymLink asks about the link itself. QFile::exists follows a link, so it would also report
    // false for a link left behind with its target deleted.
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/link.txt")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside)) << "a link goes, never what it points at";

    // A path that leads out of the repository is refused and named.
    BridgeGitScopedChange escape = targets[1];
    escape.path = QStringLiteral("../outside.txt");
    act(*model, [&] { model->discardGitChanges({escape}); });
    EXPECT_TRUE(QFile::exists(outside));
    ASSERT_TRUE(model->gitCommandError());
    EXPECT_EQ(*model->gitCommandError(), text(QStringLiteral("inspector.git.error.deleteUntracked"),
                                              {QStringLiteral("../outside.txt: outside repository")}));
}

TEST_F(InspectorGitActionsTest, CommitTrimsItsMessageAndPushSetsTheUpstream) {
    // A bare repository on disk serves as origin, so the push is a real one but needs no network.
    const QString remote = env.root() + QStringLiteral("/remote.git");
    QDir().mkpath(remote);
    git(remote, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare")});
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    git(folder, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    git(folder,
        {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    writeFile(folder + QStringLiteral("/a.txt"), "changed\n");
    auto model = shownOnGit(folder);

    model->setGitCommitMessage(QStringLiteral("  fix parser \n"));
    // The message is fine but a.txt is only changed, not staged. The next call, with a blank
    // message, reports an error in the same state, so the message is checked before the staged
    // files are.
    model->commitGitChanges(model->gitCommitMessage());
    EXPECT_FALSE(model->hasGitCommandTask()) << "nothing staged: nothing runs";
    EXPECT_FALSE(model->gitCommandFeedback());
    model->commitGitChanges(QStringLiteral(" \n "));
    EXPECT_EQ(model->gitCommandError(), text(QStringLiteral("inspector.git.commit.needsMessage")));

    git(folder, {QStringLiteral("add"), QStringLiteral("a.txt")});
    // The `add` above ran behind the model's back while its monitor was stopped. Without this
    // refresh the snapshot would still show nothing staged and the commit would again do nothing.
    model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
    waitForQuiet(*model);
    act(*model, [&] { model->commitGitChanges(model->gitCommitMessage()); });
    EXPECT_EQ(git(folder, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
              "fix parser\n");
    EXPECT_EQ(model->gitCommitMessage(), "");

    // The log is cleared so that the two refusals below can be held to an empty one: an unknown
    // remote and a bad branch name are turned away before git runs at all, even for a read.
    QFile::remove(spyLog);
    model->pushGitBranch({QStringLiteral("nope"), {}, true});
    EXPECT_EQ(model->gitCommandError(), text(QStringLiteral("inspector.git.push.noRemote")));
    EXPECT_TRUE(spyRecords().isEmpty());
    model->pushGitBranch({QStringLiteral("origin"), QStringLiteral("a..b"), false});
    EXPECT_EQ(model->gitCommandError(), "a..b is not a valid branch name.");
    EXPECT_TRUE(spyRecords().isEmpty());

    // The empty branch name stands for the current branch, here feature, and the last field asks
    // for the upstream to be set. Before the push feature had none, so `feature@{u}` resolving to
    // origin/feature shows that both took effect.
    act(*model, [&] { model->pushGitBranch({QStringLiteral("origin"), {}, true}); });
    EXPECT_EQ(model->gitCommandFeedback()->status, BridgeGitCommandFeedback::Status::success);
    EXPECT_EQ(git(folder, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                           QStringLiteral("feature@{u}")}),
              "origin/feature\n");
}

TEST_F(InspectorGitActionsTest, AHunkIsStagedOrRevertedAloneAndOnlyOnItsSide) {
    QByteArray lines;
    // Twenty lines with edits at 2 and 19 keep the two changes far enough apart for git to report
    // them as separate hunks, even with its usual three lines of context.
    for (int index = 1; index <= 20; ++index)
        lines += "line " + QByteArray::number(index) + "\n";
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("f.txt"), lines}});
    QByteArray changed = lines;
    changed.replace("line 2\n", "line two\n").replace("line 19\n", "line nineteen\n");
    writeFile(folder + QStringLiteral("/f.txt"), changed);
    auto model = shownOnGit(folder);
    const QString diff = git(folder, {QStringLiteral("diff"), QStringLiteral("-U0"), QStringLiteral("--"),
                                      QStringLiteral("f.txt")});
    // Finds where the second hunk begins. The search starts just past the first "@@", looks for
    // the next one at the start of a line, and adds 1 to step over the newline. Everything before
    // that point, the file header plus the first hunk with its final newline, is a complete patch
    // by itself.
    const qsizetype second = diff.indexOf(QStringLiteral("\n@@"), diff.indexOf(QStringLiteral("@@")) + 2) + 1;
    const QByteArray firstHunk = diff.left(second).toUtf8();

    model->stageGitHunk(*changeAt(*model, QStringLiteral("f.txt"), BridgeGitChangeScope::workingTree),
                        firstHunk);
    waitForQuiet(*model);
    const QString cached = git(folder, {QStringLiteral("diff"), QStringLiteral("--cached")});
    EXPECT_TRUE(cached.contains(QStringLiteral("+line two")));
    EXPECT_FALSE(cached.contains(QStringLiteral("nineteen")));

    // Reverting the staged hunk takes it out of the index and leaves the file as it is.
    const auto staged = *changeAt(*model, QStringLiteral("f.txt"), BridgeGitChangeScope::staged);
    // Only one hunk is staged, so the whole cached diff can be passed as that hunk.
    act(*model, [&] { model->revertGitHunk(staged, cached.toUtf8()); });
    EXPECT_EQ(git(folder, {QStringLiteral("diff"), QStringLiteral("--cached")}), "");
    QFile file(folder + QStringLiteral("/f.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), changed);

    // A hunk of the wrong side does nothing at all.
    QFile::remove(spyLog);
    model->dismissGitCommandFeedback();
    // The row is a staged one, taken before the revert, and staging accepts a hunk of the working
    // tree side only. The call is made without act so that a task it started would still be seen.
    model->stageGitHunk(staged, firstHunk);
    EXPECT_FALSE(model->gitCommandFeedback());
    EXPECT_FALSE(model->hasGitCommandTask());
}

TEST_F(InspectorGitActionsTest, StashesHoldTheSelectionAndADropChecksItsStashStillStandsThere) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(name), "new\n");
    auto model = shownOnGit(folder);
    // Two of the three untracked files are selected, which changes the title to a count of 2 and
    // limits the stash to them. three.txt is the control that has to stay on disk.
    model->setSelectedGitChangeIDs(
        {changeIDOf(*changeAt(*model, QStringLiteral("one.txt"), BridgeGitChangeScope::untracked)),
         changeIDOf(*changeAt(*model, QStringLiteral("two.txt"), BridgeGitChangeScope::untracked))});
    EXPECT_EQ(model->gitStashCreateTitle(),
              text(QStringLiteral("inspector.git.stash.createSelected"), {QStringLiteral("2")}));
    model->setGitStashMessage(QStringLiteral("  two files \n"));

    act(*model, [&] { model->createGitStash(); });
    ASSERT_EQ(model->gitSnapshot()->stashEntries.size(), 1);
    const auto stash = model->gitSnapshot()->stashEntries.front();
    // The new stash becomes the selected one and the message field is emptied, ready for the next.
    EXPECT_EQ(model->selectedGitStashID(), stash.refName);
    EXPECT_EQ(model->gitStashMessage(), "");
    // git puts the branch in front of a stash message, so only the end can be compared. That end
    // also shows that the spaces and the newline around the typed text were trimmed.
    EXPECT_TRUE(stash.message.endsWith(QStringLiteral("two files")));
    // A stash that includes untracked files keeps them in a third parent commit, hence the ^3.
    // Showing the stash commit itself would not list them.
    const QString files = git(folder, {QStringLiteral("show"), QStringLiteral("--name-only"),
                                       QStringLiteral("--format="), QStringLiteral("stash@{0}^3")});
    EXPECT_EQ(files, "one.txt\ntwo.txt\n");
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/three.txt")));

    answer = false;
    model->dropGitStash(stash);
    // One question in all means that creating the stash above asked nothing and that the drop did
    // ask.
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(model->hasGitCommandTask());
    // `stash list` prints one line per stash, so counting newlines counts stashes.
    EXPECT_EQ(git(folder, {QStringLiteral("stash"), QStringLiteral("list")}).count(QLatin1Char('\n')), 1);

    // Another program stashes: "stash@{0}" now names its stash, which must survive.
    git(folder, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("-m"),
                 QStringLiteral("theirs"), QStringLiteral("--"), QStringLiteral("three.txt")});
    answer = true;
    QFile::remove(spyLog);
    // The entry passed here dates from before the outside push. Its refName is still stash@{0},
    // but that name now stands for the other program's stash, so going by the name alone would
    // delete the wrong one. The drop must fail with the "moved" message and leave both stashes.
    act(*model, [&] { model->dropGitStash(stash); });
    EXPECT_FALSE(ran(QStringLiteral("stash")) &&
                 writes().contains(QStringList{"stash", "drop", "stash@{0}"}));
    EXPECT_EQ(git(folder, {QStringLiteral("stash"), QStringLiteral("list")}).count(QLatin1Char('\n')), 2);
    EXPECT_EQ(model->gitCommandError(), text(QStringLiteral("inspector.git.stash.moved"), {stash.refName}));

    // Its detail loads on inspection; a result for a stash no longer selected still ends the loading.
    model->inspectGitStash(model->gitSnapshot()->stashEntries.at(1));
    EXPECT_TRUE(model->isGitStashDetailLoading());
    model->applyGitStash(model->gitSnapshot()->stashEntries.at(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isGitStashDetailLoading(); }, 30000));
    waitForQuiet(*model);
}

// A new stash renumbers the others: the selected name stays, and the detail follows the stash it now names.
TEST_F(InspectorGitActionsTest, TheStashDetailFollowsTheStashItsSelectedNameNowStandsFor) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    writeFile(folder + QStringLiteral("/notes.md"), "notes\n");
    // Stashed before the model exists, so the entry is already there in the first snapshot and can
    // be inspected straight away.
    git(folder, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("-m"),
                 QStringLiteral("mine")});
    auto model = shownOnGit(folder);
    const BridgeGitStashEntry mine = model->gitSnapshot()->stashEntries.front();
    model->inspectGitStash(mine);
    // The detail is loaded separately from the snapshot and has its own loading flag, so it is
    // waited for on its own. The same wait is needed again after the refresh below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isGitStashDetailLoading(); }, 30000));
    ASSERT_TRUE(model->gitStashDetail());
    EXPECT_EQ(model->gitStashDetail()->changedFiles, QStringList{"notes.md"});
    EXPECT_EQ(model->gitStashDetail()->commitID, mine.commitID);

    writeFile(folder + QStringLiteral("/other.md"), "other\n");
    git(folder, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("-m"),
                 QStringLiteral("theirs")});
    model->refreshGitAndMonitor();
    waitForQuiet(*model);
    // The refresh just above also brings the monitor back, so it is stopped again as in
    // shownOnGit.
    model->stopGitMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isGitStashDetailLoading(); }, 30000));
    const BridgeGitStashEntry theirs = model->gitSnapshot()->stashEntries.front();
    EXPECT_NE(theirs.commitID, mine.commitID);
    // The name is unchanged although it now stands for another commit. Comparing names would miss
    // that; the commit ID in the detail is what shows that it was loaded anew.
    EXPECT_EQ(model->selectedGitStashID(), QStringLiteral("stash@{0}"));
    ASSERT_TRUE(model->gitStashDetail());
    EXPECT_EQ(model->gitStashDetail()->commitID, theirs.commitID);
    EXPECT_EQ(model->gitStashDetail()->changedFiles, QStringList{"other.md"});
    EXPECT_TRUE(model->gitStashDetail()->diff.contains("+other"))
        << model->gitStashDetail()->diff.toStdString();
    EXPECT_FALSE(model->gitStashDetail()->diff.contains("notes"));
}

// git lists a path twice when its deletion is staged and the file is back on disk, untracked.
TEST_F(InspectorGitActionsTest, AStagedDeletionOfAFileStillOnDiskCanBeUnstagedAndCommitted) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    // `rm --cached` takes the file out of the index and leaves it on disk. Compared with the last
    // commit it is a staged deletion, compared with the index an untracked file.
    git(folder,
        {QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--cached"), QStringLiteral("a.txt")});
    auto model = shownOnGit(folder);
    const auto deletion = changeAt(*model, QStringLiteral("a.txt"), BridgeGitChangeScope::staged);
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->kind, BridgeGitChangeKind::deleted);
    EXPECT_TRUE(changeAt(*model, QStringLiteral("a.txt"), BridgeGitChangeScope::untracked));
    // The path has two rows, but only the deletion counts as staged.
    EXPECT_EQ(model->gitSnapshot()->stagedFileCount(), 1);

    // Unstaging puts the committed entry back in the index. The file on disk never changed, so
    // both rows vanish together and the status is empty.
    act(*model, [&] { model->unstageGitChanges({*deletion}); });
    EXPECT_EQ(git(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")}), "");
    EXPECT_TRUE(model->gitSnapshot()->changes.isEmpty());

    // The same state is set up a second time, now to be committed instead of unstaged. The commit
    // must record the deletion and still leave the file on disk, which then shows as untracked
    // only.
    git(folder,
        {QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--cached"), QStringLiteral("a.txt")});
    model->refreshGitAndMonitor();
    waitForQuiet(*model);
    model->stopGitMonitor();
    ASSERT_EQ(model->gitSnapshot()->stagedFileCount(), 1);
    act(*model, [&] { model->commitGitChanges(QStringLiteral("Stop tracking a.txt")); });
    EXPECT_FALSE(model->gitCommandError());
    EXPECT_EQ(
        git(folder, {QStringLiteral("show"), QStringLiteral("--name-status"), QStringLiteral("--format=")}),
        "D\ta.txt\n");
    EXPECT_EQ(git(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")}), "?? a.txt\n");
}

// A name in bytes that are not UTF-8 cannot be handed back to git or the disk: every action on it says so,
// touches nothing and never reports success.
TEST_F(InspectorGitActionsTest, AFileNameThatIsNotUtf8IsRefusedByNameAndLeftAlone) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}});
    // The bytes ff and fe occur nowhere in valid UTF-8, so decoding this name loses them and
    // encoding the result again gives a different name. The test keeps the raw bytes for its own
    // access to the file.
    const QByteArray badName = QFile::encodeName(folder) + "/bad\xff\xfe.txt";
    // The test folder is removed by names read as text, which cannot name this file again.
    const auto removeBad = qScopeGuard([&] { ::unlink(badName.constData()); });
    QFile bad;
    // The file is opened with fopen because a QFile name is a QString and can't carry these bytes.
    // AutoCloseHandle passes the handle over, so bad.close() closes it as well.
    ASSERT_TRUE(
        bad.open(::fopen(badName.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    bad.write("bad\n");
    bad.close();
    auto model = shownOnGit(folder);
    std::optional<BridgeGitScopedChange> untracked;
    // The row is found by the readable start of its name, since the decoded path no longer equals
    // the one on disk.
    for (const auto& change : model->gitSnapshot()->scopedChanges())
        if (change.path.startsWith(QStringLiteral("bad")))
            untracked = change;
    ASSERT_TRUE(untracked);
    const QString refusal = text(QStringLiteral("inspector.git.unreadableName.action"), {untracked->path});

    const std::function<void()> actions[] = {
        [&] { model->stageGitChanges({*untracked}); },
        [&] { model->discardGitChanges({*untracked}); },
    };
    for (const auto& action : actions) {
        model->dismissGitCommandFeedback();
        QFile::remove(spyLog);
        act(*model, action);
        EXPECT_EQ(model->gitCommandError(), refusal);
        EXPECT_FALSE(model->gitCommandSuccess());
        EXPECT_TRUE(writes().isEmpty());
        // Checked with the raw name: the file is still there under exactly these bytes.
        EXPECT_EQ(::access(badName.constData(), F_OK), 0);
    }
    // The discard is refused before it asks, so the user isn't asked to agree to something that
    // can't be done.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(git(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")}).count(QLatin1Char('\n')),
              1);

    // Its preview says why there is no diff instead of showing none.
    GitDiffContentView content(model->gitSnapshot()->gitRoot(), model->diffLoaders());
    content.showChange(*untracked, QUuid::createUuid(), {}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.pane()->state() != DiffPane::State::loading; },
                                otherProcessWait));
    EXPECT_EQ(content.pane()->message(),
              text(QStringLiteral("inspector.git.unreadableName.preview"), {untracked->path}));
}

// Beside other changes, every action on a set of rows leaves such files alone, goes on with the others
// and says, once it is done, which files it left out and why: "finished" alone would claim them too.
TEST_F(InspectorGitActionsTest, AnActionOnManyRowsNamesEachFileItLeftOutAndWhy) {
    const QString folder = makeRepository(
        QStringLiteral("repo"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    // ff is never valid in UTF-8, and 9b is a continuation byte with nothing before it, so both
    // names fail to decode.
    const QByteArray native = QFile::encodeName(folder);
    const QList<QByteArray> badNames{native + "/bad\xff.txt", native + "/odd\x9b.txt"};
    // The test folder is removed by names read as text, which cannot name these files again.
    const auto removeBad = qScopeGuard([&] {
        for (const QByteArray& name : badNames)
            ::unlink(name.constData());
    });
    for (const QByteArray& name : badNames) {
        QFile bad;
        ASSERT_TRUE(
            bad.open(::fopen(name.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        bad.write("bad\n");
    }
    const auto edit = [&] {
        writeFile(folder + QStringLiteral("/a.txt"), "edited a\n");
        writeFile(folder + QStringLiteral("/b.txt"), "edited b\n");
    };
    edit();
    auto model = shownOnGit(folder);
    // Used after changes made outside the model. It brings the snapshot up to date and also clears
    // the feedback, so an error seen later belongs to the next action and not to the one before.
    const auto refresh = [&] {
        model->refreshGitAndMonitor();
        waitForQuiet(*model);
        model->stopGitMonitor();
        model->dismissGitCommandFeedback();
    };
    const auto status = [&] {
        return git(folder, {QStringLiteral("status"), QStringLiteral("--porcelain")});
    };
    // The names appear as the user sees them, with the replacement character U+FFFD where the bad
    // byte was, one line per file in the order of the rows.
    const QString leftOut =
        QStringLiteral("bad\uFFFD.txt: the file name is not valid UTF-8, so nothing was done to it.\n"
                       "odd\uFFFD.txt: the file name is not valid UTF-8, so nothing was done to it.");
    // Builds the complete message for an action that did its work in part: a first line naming the
    // action, then the files left out.
    const auto result = [&](const char* title) {
        return text(QStringLiteral("inspector.git.success.leftOut"), {text(QString::fromLatin1(title))}) +
               QLatin1Char('\n') + leftOut;
    };
    // git status quotes such names and writes the bytes in octal: ff is 377 and 9b is 233. These
    // two lines keep coming back below, as the sign that neither file was touched.
    const QString untrackedBad = QStringLiteral("?? \"bad\\377.txt\"\n?? \"odd\\233.txt\"\n");

    // Stash all changes, from the sheet with no row selected: the stash is made, the result names them.
    ASSERT_EQ(model->gitStashCreateTitle(), text(QStringLiteral("inspector.git.stash.createAll")));
    model->setGitStashMessage(QStringLiteral("all"));
    act(*model, [&] { model->createGitStash(); });
    // The stash was made, yet the result arrives as an error text so that it can't pass for a full
    // success. The stash sheet shows the same text.
    EXPECT_EQ(model->gitCommandError(), result("inspector.git.stash.create"));
    EXPECT_EQ(model->gitStashCommandError(), result("inspector.git.stash.create"));
    EXPECT_EQ(model->gitSnapshot()->stashEntries.size(), 1);
    EXPECT_EQ(model->gitStashMessage(), "");
    EXPECT_EQ(status(), untrackedBad);

    // Stage of every row, the four of them selected.
    edit();
    refresh();
    act(*model, [&] { model->stageGitChanges(model->gitSnapshot()->scopedChanges()); });
    EXPECT_EQ(model->gitCommandError(), result("inspector.git.action.stage"));
    EXPECT_FALSE(model->gitCommandSuccess());
    EXPECT_EQ(status(), "M  a.txt\nM  b.txt\n" + untrackedBad);

    // Discard of every row, once agreed to.
    writeFile(folder + QStringLiteral("/a.txt"), "edited again\n");
    refresh();
    act(*model, [&] { model->discardGitChanges(model->gitSnapshot()->scopedChanges()); });
    EXPECT_EQ(model->gitCommandError(), result("inspector.git.action.discard"));
    EXPECT_EQ(status(), "M  a.txt\nM  b.txt\n" + untrackedBad);

    // Unstage of every row, the two files staged from outside among them.
    git(folder, {QStringLiteral("add"), QStringLiteral("-A")});
    refresh();
    act(*model, [&] { model->unstageGitChanges(model->gitSnapshot()->scopedChanges()); });
    EXPECT_EQ(model->gitCommandError(), result("inspector.git.action.unstage"));
    EXPECT_EQ(status(), " M a.txt\n M b.txt\nA  \"bad\\377.txt\"\nA  \"odd\\233.txt\"\n");

    // Open and reveal run no git: they open what they can and say at once what they left out.
    act(*model, [&] { model->openChangedFiles(model->gitSnapshot()->scopedChanges()); });
    EXPECT_EQ(desktop.opened.size(), 2);
    // No git command succeeded here, so the text is the bare list without a title line.
    EXPECT_EQ(model->gitCommandError(), leftOut);
    // The message from opening is cleared first; the identical text expected after revealing would
    // otherwise prove nothing.
    model->dismissGitCommandFeedback();
    act(*model, [&] { model->revealChangedFiles(model->gitSnapshot()->scopedChanges()); });
    EXPECT_EQ(desktop.revealed.size(), 2);
    EXPECT_EQ(model->gitCommandError(), leftOut);
}

TEST(GitRefNameCheck, RefusesWhatGitRefusesAndWhatItWouldReadAsAnOption) {
    // A dash is refused only at the front: "release-9" passes and "-D" does not. Dots and the
    // ending .lock are judged for each part between slashes, which is why "x/.y" and "x/y.lock/z"
    // fail though the name as a whole neither starts nor ends that way.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"feature/parser", true}, {"release-9", true},   {"fix_1.2", true},    {"-D", false},
        {"--force", false},       {"", false},           {"HEAD", false},      {"@", false},
        {"a..b", false},          {"a b", false},        {"a~1", false},       {"a^", false},
        {"a:b", false},           {"a?", false},         {"a*", false},        {"a[b", false},
        {"a\\b", false},          {"x@{1}", false},      {"/x", false},        {"x/", false},
        {"x//y", false},          {"x.", false},         {".x", false},        {"x/.y", false},
        {"x.lock", false},        {"x/y.lock/z", false}, {"tab\tname", false},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.name);
        EXPECT_EQ(isAcceptableRefName(QString::fromUtf8(check.name)), check.accepted);
    }
}

TEST_F(InspectorGitActionsTest, MergesReportConflictsAndBranchAndTagNamesAreCheckedBeforeGit) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "base\n"}});
    // The branch other and the tag release-9 are set on the base commit. After that each branch
    // rewrites the only line of a.txt in its own way, so merging them is bound to conflict. The
    // model starts on main.
    git(folder, {QStringLiteral("branch"), QStringLiteral("other")});
    git(folder, {QStringLiteral("tag"), QStringLiteral("release-9")});
    writeFile(folder + QStringLiteral("/a.txt"), "main side\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("main")});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("other")});
    writeFile(folder + QStringLiteral("/a.txt"), "other side\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("other")});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    auto model = shownOnGit(folder);

    // A branch named like an option is refused: `git branch -D other` would delete other.
    model->setGitNewBranchName(QStringLiteral("-D"));
    model->createGitBranch(QStringLiteral("other"));
    EXPECT_EQ(model->gitCommandError(), "-D is not a valid branch name.");
    EXPECT_TRUE(spyRecords().isEmpty());
    EXPECT_FALSE(
        git(folder, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("other")}).isEmpty());

    // A refused name says whether it is missing or not valid, and stays as typed for the next try.
    const BridgeGitBranch main{QStringLiteral("main"), BridgeGitBranchKind::local, {}, true};
    // The errors quote the name trimmed, "a..b", while the field must keep it as typed, "a..b "
    // with its space. A name of blanks only counts as missing, not as invalid.
    const struct {
        const char* typed;
        QString branchError;
        QString tagError;
    } refusals[] = {
        {" \n", text(QStringLiteral("inspector.git.branch.create.needsName")),
         text(QStringLiteral("inspector.git.tag.create.needsName"))},
        {"a..b ", "a..b is not a valid branch name.", "a..b is not a valid tag name."},
        {"two words", "two words is not a valid branch name.", "two words is not a valid tag name."},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.typed);
        const QString typed = QString::fromUtf8(refusal.typed);
        // Both ways of creating a branch must apply the same check. The list is typed as
        // std::function because two lambdas never share a type.
        for (const std::function<void()>& create : std::initializer_list<std::function<void()>>{
                 [&] { model->createGitBranch(QStringLiteral("other")); },
                 [&] { model->createGitBranchWithChanges(main); }}) {
            model->setGitNewBranchName(typed);
            create();
            EXPECT_EQ(model->gitCommandError(), refusal.branchError);
            EXPECT_EQ(model->gitNewBranchName(), typed);
        }
        model->setGitNewTagName(typed);
        model->createGitTag(model->gitSnapshot()->commits.front());
        EXPECT_EQ(model->gitCommandError(), refusal.tagError);
        EXPECT_EQ(model->gitNewTagName(), typed);
    }
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(spyRecords().isEmpty());

    // A branch name from the repository that reads as an option is never handed to git.
    const BridgeGitBranch optionLike{QStringLiteral("--orphan=x"), BridgeGitBranchKind::local, {}, false};
    // Neither call may start a task, and the delete has to give up before its confirmation is put.
    model->checkoutGitBranch(optionLike);
    model->deleteGitBranch(optionLike);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(model->hasGitCommandTask());

    // The trailing space is trimmed first, and only then does the name clash with the existing
    // tag. The spy log stays empty, so the clash is found in what the model already holds.
    model->setGitNewTagName(QStringLiteral("release-9 "));
    model->createGitTag(model->gitSnapshot()->commits.front());
    EXPECT_EQ(model->gitCommandError(),
              text(QStringLiteral("inspector.git.tag.create.exists"), {QStringLiteral("release-9")}));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(spyRecords().isEmpty());

    // Merging main into other while a change in the way makes the checkout fail: no merge runs.
    writeFile(folder + QStringLiteral("/a.txt"), "uncommitted\n");
    model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
    waitForQuiet(*model);
    BridgeGitBranch other{QStringLiteral("other"), BridgeGitBranchKind::local, {}, false};
    QFile::remove(spyLog);
    // Merging the current branch into other needs a checkout of other first. a.txt differs between
    // the branches and has an uncommitted edit, so git refuses to overwrite it, and the merge must
    // not go ahead on main instead. The error has to name the file in the way.
    act(*model, [&] { model->mergeCurrentGitBranch(other); });
    EXPECT_FALSE(ran(QStringLiteral("merge")));
    ASSERT_TRUE(model->gitCommandError());
    EXPECT_TRUE(model->gitCommandError()->contains(QStringLiteral("a.txt")));
    // Puts a.txt back, since the same edit would also block the merge below and no conflict would
    // ever arise.
    git(folder, {QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("a.txt")});

    // A conflicting merge stays in progress and says so on two lines.
    model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
    waitForQuiet(*model);
    act(*model, [&] { model->mergeGitBranchIntoCurrent(other); });
    // git keeps MERGE_HEAD for as long as a merge is unfinished. It shows here that the failed
    // merge was not rolled back, and after the abort that it was ended.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/.git/MERGE_HEAD")));
    ASSERT_TRUE(model->gitCommandError());
    const QStringList lines = model->gitCommandError()->split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    // The app's own advice must be the last line, after at least one line about what happened.
    EXPECT_EQ(lines.last(), text(QStringLiteral("inspector.git.merge.conflict")));
    EXPECT_EQ(model->gitCommandTone(), BridgeGitCommandFeedbackTone::destructive);
    EXPECT_EQ(model->gitSnapshot()->operationState, BridgeGitRepositoryOperationState::merging);

    act(*model, [&] { model->abortGitOperation(BridgeGitRepositoryOperationState::merging); });
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.git/MERGE_HEAD")));
}

TEST_F(InspectorGitActionsTest, TheMergeToolRunsForConflictedFilesOnly) {
    // A scripted merge tool that takes "theirs".
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "base\n"}});
    git(folder, {QStringLiteral("config"), QStringLiteral("merge.tool"), QStringLiteral("scripted")});
    // git runs this command with REMOTE set to the incoming version and MERGED to the file to
    // write, so copying one over the other resolves the conflict without a window. trustExitCode
    // makes git accept the exit code 0 as resolved; otherwise it could stop to ask.
    // keepBackup=false leaves no a.txt.orig behind.
    git(folder, {QStringLiteral("config"), QStringLiteral("mergetool.scripted.cmd"),
                 QStringLiteral("cp \"$REMOTE\" \"$MERGED\"")});
    git(folder, {QStringLiteral("config"), QStringLiteral("mergetool.scripted.trustExitCode"),
                 QStringLiteral("true")});
    git(folder, {QStringLiteral("config"), QStringLiteral("mergetool.keepBackup"), QStringLiteral("false")});
    git(folder,
        {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
    writeFile(folder + QStringLiteral("/a.txt"), "theirs\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("theirs")});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    writeFile(folder + QStringLiteral("/a.txt"), "ours\n");
    // `commit -a` takes up tracked files only, so b.txt stays untracked and serves below as the
    // file without a conflict.
    writeFile(folder + QStringLiteral("/b.txt"), "b\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("ours")});
    auto model = shownOnGit(folder);
    const BridgeGitRef ref{
        QStringLiteral("other"), QStringLiteral("refs/heads/other"), BridgeGitRefKind::localBranch, {}};
    act(*model, [&] { model->mergeGitRef(ref); });
    std::optional<BridgeGitScopedChange> found;
    // The row is sought by its conflicted kind, so the test doesn't depend on the scope under
    // which a conflict is listed.
    for (const auto& change : model->gitSnapshot()->scopedChanges())
        if (change.path == QLatin1String("a.txt") && change.kind == BridgeGitChangeKind::conflicted)
            found = change;
    ASSERT_TRUE(found);
    const auto conflicted = *found;

    QFile::remove(spyLog);
    // For a file without a conflict no task may start; it is checked directly, before the real
    // call, while the log is still empty.
    model->openGitMergeTool({*changeAt(*model, QStringLiteral("b.txt"), BridgeGitChangeScope::untracked)});
    EXPECT_FALSE(model->hasGitCommandTask());
    act(*model, [&] { model->openGitMergeTool({conflicted}); });
    // Only the first changing command is compared. value(0) yields an empty list if nothing ran,
    // so the check then fails instead of reading past the end.
    EXPECT_EQ(writes().value(0), (QStringList{"mergetool", "--no-prompt", "--", "a.txt"}));
    // The filter U lists paths that are still unmerged. An empty answer means that git itself
    // regards the conflict as resolved.
    EXPECT_EQ(git(folder,
                  {QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("--diff-filter=U")}),
              "");
}

} // namespace
} // namespace corvane::test
