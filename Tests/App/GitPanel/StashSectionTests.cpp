/*
 * Drives the stash section with stashes made by real git: the fixture creates them, reads a
 * snapshot, and passes it to the section together with a state holding the selection, the loaded
 * detail and the running flag. Clicks and menu entries arrive in a list of recorded calls, paired
 * with the stash's reference name. The message for a new stash is shared with the popover through
 * a read and a write callback. The section is given its state again after a change, and the tests
 * check both what is redrawn and what an open popover keeps.
 */
#include "Diff/NativeDiffView.h"
#include "Git/GitCommandRunner.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/BridgeGitStashSectionView.h"
#include "GitPanelTestSupport.h"
#include "Localization/LocalizedText.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

class StashSectionTest : public GitPanelTest {
protected:
    void SetUp() override {
        GitPanelTest::SetUp();
        repository = makeRepository("repo");
        BridgeGitStashSectionActions actions;
        const auto record = [this](const char* name) {
            return [this, name](const BridgeGitStashEntry& entry) { calls.append({name, entry.refName}); };
        };
        actions.inspect = record("inspect");
        actions.apply = record("apply");
        actions.pop = record("pop");
        actions.drop = record("drop");
        actions.select = record("select");
        // Creating takes no argument, so the shared message at the moment of the call is recorded.
        // That shows the typed text had already been written back.
        actions.create = [this] { calls.append({"create", message}); };
        actions.readStashMessage = [this] { return message; };
        actions.writeStashMessage = [this](const QString& text) { message = text; };
        section = std::make_unique<BridgeGitStashSectionView>(actions);
        section->resize(340, 700);
        section->show();
    }

    // Stashes number `from` to `to`, each with content and message of its own.
    void stash(int from, int to) {
        runGitScript(
            QStringLiteral("for i in $(seq %1 %2); do echo $i >> README && git stash -q -m s$i; done")
                .arg(from)
                .arg(to),
            repository);
    }

    // The detail the inspector loads for a stash, read by the git service.
    BridgeGitStashDetail detailOf(const QString& refName) {
        BridgeGitStashDetail detail;
        detail.stashID = refName;
        // The hash identifies the stash itself, while a name such as stash@{0} passes to another
        // stash whenever one is added or dropped.
        detail.commitID =
            runGitScript(QStringLiteral("git rev-parse '%1'").arg(refName), repository).trimmed();
        for (const QString& line :
             runGitOperation(GitOp::StashChangedFiles{refName}, repository).stdout.split('\n'))
            if (!line.trimmed().isEmpty())
                detail.changedFiles.append(line.trimmed());
        detail.diff = runGitOperation(GitOp::StashDiff{refName}, repository).stdout;
        return detail;
    }

    QString repository;
    QString message = "earlier";
    QList<std::pair<QString, QString>> calls;
    // Last in the class, so the section is destroyed before the message and the list its callbacks
    // use.
    std::unique_ptr<BridgeGitStashSectionView> section;
};

TEST_F(StashSectionTest, ShowsTheNewestSixAndCountsTheRest) {
    const QList<std::pair<int, int>> cases = {{6, 0}, {7, 1}, {10, 4}};
    int made = 0;
    for (const auto& [count, more] : cases) {
        // The counts build on each other: 1 to 6 are created first, then only number 7, then 8 to
        // 10.
        stash(made + 1, count);
        made = count;
        section->setState(readSnapshot(repository), {});
        // No event loop runs between setState and this search, so the rows of the previous reading
        // must be gone at once; rows merely waiting for deferred deletion would still be counted.
        EXPECT_EQ(section->findChildren<QPushButton*>("gitStashRow").size(), 6) << count;
        QLabel* moreLabel = section->findChild<QLabel*>("gitStashMore");
        if (more == 0)
            EXPECT_EQ(moreLabel, nullptr) << count;
        else
            EXPECT_EQ(moreLabel ? moreLabel->text() : QString(),
                      localizedText("inspector.git.stash.more", "App", {QString::number(more)}))
                << count;
    }
    // A row's click selects; its menu offers the four actions, and only drop after a divider.
    QPushButton* first = section->findChildren<QPushButton*>("gitStashRow").first();
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(calls.last(), (std::pair<QString, QString>{"select", "stash@{0}"}));
    // The third of ten entries is used, so the recorded stash@{2} shows that the menu acts on the
    // entry it was built for and not on the row clicked before.
    QMenu* menu = section->buildRowMenu(readSnapshot(repository).stashEntries.at(2));
    QStringList names;
    for (QAction* action : menu->actions())
        names.append(action->isSeparator() ? "-" : action->objectName());
    EXPECT_EQ(names, (QStringList{"inspect", "apply", "pop", "-", "drop"}));
    menu->actions().last()->trigger();
    EXPECT_EQ(calls.last(), (std::pair<QString, QString>{"drop", "stash@{2}"}));
}

TEST_F(StashSectionTest, TheDetailShowsTenFileChipsAndEachOpensItsOwnDiff) {
    // Nine numbered files and two more make 11, one over the limit of ten chips. They are
    // untracked, so -u is needed to stash them. "a" and "a b.txt" share a beginning, which would
    // expose a loose match when a chip picks its part of the patch.
    runGitScript("for i in $(seq 1 9); do echo $i > f$i; done; echo spaced > 'a b.txt'; echo plain > a; "
                 "git stash -q -u -m many",
                 repository);
    const BridgeGitRepositorySnapshot snapshot = readSnapshot(repository);
    BridgeGitStashSectionState state;
    state.selectedStashID = "stash@{0}";
    state.stashDetail = detailOf("stash@{0}");
    ASSERT_EQ(state.stashDetail->changedFiles.size(), 11);
    section->setState(snapshot, state);

    const auto chips = section->findChildren<QPushButton*>("gitStashFileChip");
    EXPECT_EQ(chips.size(), 10);
    ASSERT_NE(section->findChild<QWidget*>("gitStashMoreFiles"), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(section->findChild<QWidget*>("gitStashMoreFiles"))->text(),
              localizedText("inspector.git.stash.detail.moreFiles", "App", {"1"}));

    // The search goes by the chip's text because its position depends on the order in which git
    // lists the files.
    QPushButton* spaced = nullptr;
    for (QPushButton* chip : chips)
        if (chip->text() == "a b.txt")
            spaced = chip;
    ASSERT_NE(spaced, nullptr);
    QTest::mouseClick(spaced, Qt::LeftButton);
    ASSERT_NE(section->diffPopover(), nullptr);
    // The diff area's view shows that file's part alone, without hunk buttons.
    auto* diffView = section->diffPopover()->findChild<NativeDiffView*>();
    ASSERT_NE(diffView, nullptr);
    QStringList shown;
    // Marker and content are joined to give the line as a patch would show it, so "+spaced" must
    // be an added line and "+plain", from the file named a, must be absent.
    for (const BridgeNativeDiffRow& row : diffView->rows())
        shown.append(row.marker + row.content);
    EXPECT_TRUE(shown.contains("+spaced")) << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.contains("+plain")) << shown.join('\n').toStdString();
    EXPECT_TRUE(diffView->findChildren<QPushButton*>().isEmpty());

    // Another stash's detail is not drawn, even under the selected name.
    state.stashDetail->commitID = QString(40, u'0');
    section->setState(snapshot, state);
    EXPECT_EQ(section->findChild<QWidget*>("gitStashDetailCard"), nullptr);
}

TEST_F(StashSectionTest, TheCreatePopoverEmptiesTheMessageAndFollowsTheRunningCommand) {
    BridgeGitStashSectionState state;
    state.canCreate = true;
    state.createTitle = localizedText("inspector.git.stash.createAll");
    // The popover can be opened only after a state with canCreate has been set. The message starts
    // as "earlier", so its being empty after the click comes from the opening.
    section->setState(readSnapshot(repository), state);
    QTest::mouseClick(section->findChild<QPushButton*>("gitStashCreate"), Qt::LeftButton);
    ASSERT_NE(section->createPopover(), nullptr);
    EXPECT_EQ(message, "");
    auto* field = section->createPopover()->findChild<QLineEdit*>("gitStashCreatePopoverName");
    QTest::keyClicks(field, "wip");
    // The new state arrives while the popover is open. The same field is used afterwards, so
    // setState must update the popover in place and not rebuild it: the field is disabled, Return
    // creates nothing, and "wip" is still there when the command ends.
    state.isRunning = true;
    section->setState(readSnapshot(repository), state);
    EXPECT_FALSE(field->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty());
    state.isRunning = false;
    section->setState(readSnapshot(repository), state);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->text(), "wip");
    // The same key that was ignored during the command now goes through, and calls holds exactly
    // one entry, so the earlier press was not queued.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(calls, (QList<std::pair<QString, QString>>{{"create", "wip"}}));
}

} // namespace
} // namespace corvane::test
