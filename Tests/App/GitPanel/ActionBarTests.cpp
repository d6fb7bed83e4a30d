#include "Git/GitCommandRunner.h"
#include "GitPanel/BridgeGitActionBarView.h"
#include "GitPanel/BridgeGitActionPopovers.h"
#include "GitPanelTestSupport.h"
#include "Localization/LocalizedText.h"
#include "Support/Waits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

// The action bar over a clone with a local bare remote. The closures do what the inspector does: run the
// operation with the real git service and read the repository again.
class ActionBarTest : public GitPanelTest {
protected:
    void SetUp() override {
        GitPanelTest::SetUp();
        work = makeRepository("work");
        runGitScript("git branch develop && git init -q --bare ../remote.git && git remote add origin "
                     "../remote.git && "
                     "git push -q origin main develop 2>/dev/null",
                     work);
        makeBar();
    }

    // A new card, as the inspector makes when the git tab first shows.
    void makeBar() {
        BridgeGitActionBarActions actions;
        actions.run = [this](const BridgeGitOperation& operation, const QString&) { perform(operation); };
        actions.commit = [this](const QString& message) {
            handedMessages.append(message);
            perform(GitOp::Commit{message.trimmed()});
        };
        actions.push = [this](const BridgeGitPushRequest& request) {
            pushes.append(request);
            if (request.usesCurrentBranchName)
                perform(GitOp::PushSetUpstream{request.remoteName, *bar->snapshot().branch});
            else
                perform(GitOp::PushSetUpstreamTo{request.remoteName, *bar->snapshot().branch,
                                                 request.targetBranchName});
        };
        actions.moveChangesToBranch = [this](const BridgeGitBranch& branch) {
            perform(GitOp::CheckoutLocal{branch.name});
        };
        actions.readCommitMessage = [this] { return commitMessage; };
        actions.writeCommitMessage = [this](const QString& text) { commitMessage = text; };
        actions.readNewBranchName = [this] { return newBranchName; };
        actions.writeNewBranchName = [this](const QString& text) { newBranchName = text; };
        bar = std::make_unique<BridgeGitActionBarView>(actions);
        bar->resize(320, 200);
        refresh();
        bar->show();
    }

    void perform(const BridgeGitOperation& operation) {
        const BridgeGitCommandResult result = runGitOperation(operation, work);
        EXPECT_FALSE(result.error.has_value()) << result.stderr.toStdString();
        refresh();
    }

    void refresh(bool running = false) {
        const BridgeGitRepositorySnapshot snapshot = readSnapshot(work);
        bar->setState(snapshot, snapshot.stagedFileCount() > 0, !snapshot.scopedChanges().isEmpty(), running);
    }

    QPushButton* tile(const char* name) const { return bar->findChild<QPushButton*>(name); }
    QString git(const QString& command, const QString& where = {}) {
        return runGitScript(command, where.isEmpty() ? work : where).trimmed();
    }

    QString work;
    QString commitMessage;
    QString newBranchName;
    QStringList handedMessages;
    QList<BridgeGitPushRequest> pushes;
    std::unique_ptr<BridgeGitActionBarView> bar;
};

TEST_F(ActionBarTest, TilesFollowTheRepositoryAndARunningCommand) {
    // No upstream yet, nothing staged, no change.
    EXPECT_TRUE(tile("gitFetch")->isEnabled());
    EXPECT_FALSE(tile("gitPull")->isEnabled());
    EXPECT_TRUE(tile("gitPush")->isEnabled());
    EXPECT_FALSE(tile("gitCommit")->isEnabled());
    EXPECT_FALSE(tile("gitBranchWithChanges")->isEnabled());

    git("git branch -q -u origin/main && echo more >> README && git add README");
    refresh();
    for (const char* name : {"gitFetch", "gitPull", "gitPush", "gitCommit", "gitBranchWithChanges"})
        EXPECT_TRUE(tile(name)->isEnabled()) << name;

    refresh(true);
    for (const char* name : {"gitFetch", "gitPull", "gitPush", "gitCommit", "gitBranchWithChanges"}) {
        EXPECT_FALSE(tile(name)->isEnabled()) << name;
        EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(tile(name)->graphicsEffect())->opacity(), 0.45);
    }

    git("git checkout -q --detach");
    refresh();
    EXPECT_FALSE(tile("gitPush")->isEnabled()) << "detached";
    git("git checkout -q main && git remote remove origin");
    refresh();
    EXPECT_FALSE(tile("gitPush")->isEnabled()) << "no remote";
}

TEST_F(ActionBarTest, CommitHandsTheMessageOverAsTyped) {
    git("echo more >> README && git add README");
    refresh();
    QTest::mouseClick(tile("gitCommit"), Qt::LeftButton);
    BridgeGitCommitPopover* popover = bar->commitPopover();
    ASSERT_NE(popover, nullptr);
    auto* field = popover->findChild<QLineEdit*>("gitCommitMessage");
    auto* confirm = popover->findChild<QPushButton*>("gitCommitConfirm");
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(confirm->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(handedMessages.isEmpty());

    QTest::keyClicks(field, "msg  ");
    EXPECT_EQ(commitMessage, "   msg  ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(handedMessages, QStringList{"   msg  "});
    EXPECT_EQ(git("git log -1 --format=%s"), "msg");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->commitPopover() == nullptr; }, otherProcessWait));
}

TEST_F(ActionBarTest, PushTargetsAndTheirRemote) {
    git("git remote add upstream ../remote.git && git fetch -q upstream && "
        "for b in feature/login release-10 release-2; do git push -q origin main:$b 2>/dev/null; done && "
        "git fetch -q origin && git remote set-head origin main");
    refresh();
    QTest::mouseClick(tile("gitPush"), Qt::LeftButton);
    BridgeGitPushPopover* popover = bar->pushPopover();
    ASSERT_NE(popover, nullptr);
    auto* remote = popover->findChild<QComboBox*>("gitPushRemote");
    auto* sameBranch = popover->findChild<QCheckBox*>("gitPushSameBranch");
    auto* target = popover->findChild<QComboBox*>("gitPushTarget");
    auto* targetTitle = popover->findChild<QLabel*>("gitPushTargetTitle");
    EXPECT_EQ(remote->currentText(), "origin");
    EXPECT_TRUE(sameBranch->isChecked());
    EXPECT_TRUE(target->isHidden());
    EXPECT_TRUE(targetTitle->isHidden());

    // The picker carries a visible title, as the remote's does.
    sameBranch->click();
    ASSERT_FALSE(target->isHidden());
    EXPECT_TRUE(targetTitle->isVisible());
    EXPECT_EQ(targetTitle->text(), localizedText("inspector.git.push.targetBranch"));
    EXPECT_EQ(targetTitle->buddy(), target);
    QStringList offered;
    for (int i = 0; i < target->count(); ++i)
        offered.append(target->itemText(i));
    EXPECT_EQ(offered, (QStringList{"origin/develop", "origin/feature/login", "origin/main",
                                    "origin/release-2", "origin/release-10"}));
    EXPECT_EQ(target->currentText(), "origin/main") << "the current branch's namesake";

    // Same branch off, target develop, on main: the bare remote's develop becomes main's commit.
    git("echo more >> README && git commit -qam ahead");
    refresh();
    target->setFocus();
    while (target->currentText() != "origin/develop")
        QTest::keyClick(target, Qt::Key_Up);
    QTest::mouseClick(popover->findChild<QPushButton*>("gitPushConfirm"), Qt::LeftButton);
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes.first(), (BridgeGitPushRequest{"origin", "develop", false}));
    EXPECT_EQ(git("git rev-parse develop", env.root() + "/remote.git"), git("git rev-parse main"));
}

TEST_F(ActionBarTest, ThePushPopoverOpensOnTheUpstreamsRemote) {
    git("git remote add backup ../remote.git && git fetch -q backup");
    refresh();
    QTest::mouseClick(tile("gitPush"), Qt::LeftButton);
    EXPECT_EQ(bar->pushPopover()->findChild<QComboBox*>("gitPushRemote")->currentText(), "origin");
    bar->pushPopover()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->pushPopover() == nullptr; }, otherProcessWait));

    git("git branch -q -u backup/main");
    makeBar();
    QTest::mouseClick(tile("gitPush"), Qt::LeftButton);
    EXPECT_EQ(bar->pushPopover()->findChild<QComboBox*>("gitPushRemote")->currentText(), "backup");
}

TEST_F(ActionBarTest, MovingChangesTakesThemToTheChosenBranch) {
    git("echo changed >> README");
    refresh();
    newBranchName = "left over";
    QTest::mouseClick(tile("gitBranchWithChanges"), Qt::LeftButton);
    BridgeGitBranchWithChangesPopover* popover = bar->branchPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(newBranchName, "");
    auto* target = popover->findChild<QComboBox*>("gitMoveTarget");
    auto* move = popover->findChild<QPushButton*>("gitMoveChanges");
    EXPECT_FALSE(move->isEnabled()) << "the current branch is no place to move to";
    target->setFocus();
    while (!target->currentText().startsWith("develop"))
        QTest::keyClick(target, Qt::Key_Up);
    ASSERT_TRUE(move->isEnabled());
    QTest::mouseClick(move, Qt::LeftButton);
    EXPECT_EQ(git("git branch --show-current"), "develop");
    EXPECT_EQ(git("git status --porcelain"), "M README");
}

// While a command runs nothing in the popover takes input; a name git would refuse keeps the popover
// open, says so, and keeps the name as typed.
TEST_F(ActionBarTest, ARunningCommandLocksTheMoveTargetAndARefusedNameStaysTyped) {
    git("echo changed >> README");
    refresh();
    QTest::mouseClick(tile("gitBranchWithChanges"), Qt::LeftButton);
    QPointer<BridgeGitBranchWithChangesPopover> popover = bar->branchPopover();
    ASSERT_NE(popover, nullptr);
    auto* target = popover->findChild<QComboBox*>("gitMoveTarget");
    auto* name = popover->findChild<QLineEdit*>("gitBranchWithChangesName");
    auto* refusal = popover->findChild<QLabel*>("gitBranchWithChangesRefusal");
    refresh(true);
    EXPECT_FALSE(target->isEnabled());
    EXPECT_FALSE(name->isEnabled());
    refresh(false);
    EXPECT_TRUE(target->isEnabled());
    ASSERT_TRUE(name->isEnabled());

    EXPECT_TRUE(refusal->isHidden());
    QTest::keyClicks(name, "a..b");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover && refusal->isVisible(); }, otherProcessWait));
    // The refusal keeps the popover open: it has not closed by the end of a quiet spell.
    holdStill([&] { return popover && popover->isVisible(); }, std::chrono::milliseconds(50));
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), "a..b is not a valid branch name.");
    EXPECT_EQ(name->text(), "a..b");
    EXPECT_EQ(newBranchName, "a..b");
    EXPECT_EQ(git("git branch --list a..b"), "");
    // Typing again takes the message away.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_TRUE(refusal->isHidden());
}

} // namespace
} // namespace corvane::test
