// Every git action that asks first, with a refresh landing while the question is open: the question spins
// an event loop, as the window's alert does, and meanwhile the repository changes and the snapshot the
// action was handed its target from is replaced.
#include "InspectorTestSupport.h"

#include "Inspector/InspectorSettings.h"
#include "Support/Afterlife.h"
#include "Support/ModalQuestions.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace corvane::test {
namespace {

class InspectorConfirmationTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        confirm = [this](const InspectorConfirmation& question) {
            questions.append(question.title);
            // While the question is open: someone changes the repository, and the monitor's refresh lands.
            if (whileAsking)
                whileAsking();
            model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !model->hasGitRefreshTask(); }, otherProcessWait));
            return true;
        };
    }

    const BridgeGitRef& refNamed(const QString& name) const {
        for (const auto& ref : model->gitSnapshot()->refs)
            if (ref.name == name)
                return ref;
        ADD_FAILURE() << "no ref " << name.toStdString();
        return model->gitSnapshot()->refs.front();
    }
    const BridgeGitBranch& branchNamed(const QString& name) const {
        for (const auto& branch : model->gitSnapshot()->branches)
            if (branch.name == name)
                return branch;
        ADD_FAILURE() << "no branch " << name.toStdString();
        return model->gitSnapshot()->branches.front();
    }
    // The git runs of the model that named `word`: the snapshot's reads never name a branch, stash or tag.
    QList<QStringList> runsNaming(const QString& word) const {
        QList<QStringList> found;
        for (const auto& record : spyRecords())
            if (record.arguments.contains(word))
                found.append(record.arguments);
        return found;
    }

    std::unique_ptr<BridgeInspectorModel> model;
    std::function<void()> whileAsking;
    QStringList questions;
};

TEST_F(InspectorConfirmationTest, AnActionWhoseTargetWentWhileItAskedDoesNothingAndOneStillThereRuns) {
    const QString folder = makeRepository(QStringLiteral("repo"), {{QStringLiteral("a.txt"), "base\n"}});
    for (const char* branch : {"merged", "rebased", "intoCurrent", "deleted", "target", "kept"})
        git(folder, {QStringLiteral("branch"), QString::fromLatin1(branch)});
    git(folder,
        {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
    writeFile(folder + QStringLiteral("/b.txt"), "side\n");
    git(folder, {QStringLiteral("add"), QStringLiteral("b.txt")});
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("side")});
    git(folder, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    writeFile(folder + QStringLiteral("/a.txt"), "main side\n");
    git(folder, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("main")});
    writeFile(folder + QStringLiteral("/s.txt"), "stashed\n");
    git(folder,
        {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("-q")});
    writeFile(folder + QStringLiteral("/u.txt"), "work nobody committed\n");
    (void)InspectorSettings::selectedTab.write(settings, QStringLiteral("git"));
    model = makeModel(project(folder));
    model->appear();
    waitForQuiet(*model);
    model->stopGitMonitor();

    struct Case {
        const char* name;
        // The target's name, as git would be handed it.
        QString target;
        std::function<void()> change;
        std::function<void()> act;
    };
    const auto deleteBranch = [&](const QString& name) {
        return [&, name] { git(folder, {QStringLiteral("branch"), QStringLiteral("-D"), name}); };
    };
    const QString tagName = QStringLiteral("v1");
    const QList<Case> cases{
        {"merge a ref", QStringLiteral("merged"), deleteBranch(QStringLiteral("merged")),
         [&] { model->mergeGitRef(refNamed(QStringLiteral("merged"))); }},
        {"rebase onto a ref", QStringLiteral("rebased"), deleteBranch(QStringLiteral("rebased")),
         [&] { model->rebaseGitRef(refNamed(QStringLiteral("rebased"))); }},
        {"merge a branch into the current one", QStringLiteral("intoCurrent"),
         deleteBranch(QStringLiteral("intoCurrent")),
         [&] { model->mergeGitBranchIntoCurrent(branchNamed(QStringLiteral("intoCurrent"))); }},
        {"delete a branch", QStringLiteral("deleted"), deleteBranch(QStringLiteral("deleted")),
         [&] { model->deleteGitBranch(branchNamed(QStringLiteral("deleted"))); }},
        {"merge the current branch into another", QStringLiteral("target"),
         deleteBranch(QStringLiteral("target")),
         [&] { model->mergeCurrentGitBranch(branchNamed(QStringLiteral("target"))); }},
        {"drop a stash", QStringLiteral("stash@{0}"),
         [&] {
             git(folder, {QStringLiteral("stash"), QStringLiteral("drop"), QStringLiteral("-q")});
         },
         [&] { model->dropGitStash(model->gitSnapshot()->stashEntries.front()); }},
        {"tag a commit", tagName,
         [&] {
             git(folder, {QStringLiteral("tag"), tagName});
         },
         [&] {
             model->setGitNewTagName(tagName);
             model->createGitTag(model->gitSnapshot()->commits.front());
         }},
        {"abort a merge", QStringLiteral("--abort"),
         [&] {
             git(folder, {QStringLiteral("merge"), QStringLiteral("--abort")});
         },
         [&] { model->abortGitOperation(model->gitSnapshot()->operationState); }},
    };
    for (const Case& each : cases) {
        if (QLatin1String(each.name) == QLatin1String("abort a merge")) {
            // A merge in progress, ended by someone else while the question is open.
            git(folder, {QStringLiteral("merge"), QStringLiteral("--no-commit"), QStringLiteral("--no-ff"),
                         QStringLiteral("side")});
            model->refreshGitSnapshot(BridgeInspectorModel::GitRefreshReason::manual);
            waitForQuiet(*model);
            ASSERT_NE(model->gitSnapshot()->operationState, BridgeGitRepositoryOperationState::normal);
        }
        QFile::remove(spyLog);
        questions.clear();
        whileAsking = each.change;
        each.act();
        waitForQuiet(*model);
        EXPECT_EQ(questions.size(), 1) << each.name;
        EXPECT_EQ(runsNaming(each.target), QList<QStringList>{}) << each.name;
    }

    // A file staged while the discard question was open is no longer untracked: it stays.
    whileAsking = [&] { git(folder, {QStringLiteral("add"), QStringLiteral("u.txt")}); };
    const auto untracked = [&]() -> std::optional<BridgeGitScopedChange> {
        for (const auto& change : model->gitSnapshot()->scopedChanges())
            if (change.path == QLatin1String("u.txt"))
                return change;
        return std::nullopt;
    }();
    ASSERT_TRUE(untracked);
    model->discardGitChanges({*untracked});
    waitForQuiet(*model);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/u.txt")));

    // A target that is still there when the answer comes is acted on, by the name copied before asking.
    whileAsking = [&] { writeFile(folder + QStringLiteral("/other.txt"), "meanwhile\n"); };
    QFile::remove(spyLog);
    model->deleteGitBranch(branchNamed(QStringLiteral("kept")));
    waitForQuiet(*model);
    EXPECT_EQ(runsNaming(QStringLiteral("kept")),
              (QList<QStringList>{{QStringLiteral("branch"), QStringLiteral("-d"), QStringLiteral("kept")}}));
    EXPECT_TRUE(
        git(folder, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("kept")}).isEmpty());
}

TEST(InspectorAlertTest, ReturnConfirmsOnlyWhatDestroysNothingAndAParentGoneMeanwhileAnswersNo) {
    const auto question = [](bool destructive) {
        return InspectorConfirmation{"Delete Branch \"feature/a-rather-long-branch-name\"?",
                                     "feat will be deleted.", "Delete", "Cancel", destructive};
    };
    QWidget window;
    window.resize(1080, 600);
    window.show();
    for (const bool destructive : {true, false}) {
        QString preset;
        bool titleWhole = false;
        whenDialogIsUp([&](QDialog& sheet) {
            for (auto* button : sheet.findChildren<QPushButton*>())
                if (button->isDefault())
                    preset = button->objectName();
            // The whole title is on screen: wrapped, never elided.
            auto* title = sheet.findChild<QLabel*>(QStringLiteral("questionTitle"));
            titleWhole = title && title->text() == question(destructive).title && title->wordWrap() &&
                         title->height() >= title->heightForWidth(title->width());
            QTest::keyClick(&sheet, Qt::Key_Return);
        });
        EXPECT_EQ(askInAlert(&window, question(destructive)), !destructive);
        EXPECT_EQ(preset, destructive ? "cancelButton" : "confirmButton");
        EXPECT_TRUE(titleWhole);
    }
    // Escape is no, also where Return would be yes.
    whenDialogIsUp([](QDialog& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); });
    EXPECT_FALSE(askInAlert(&window, question(false)));

    // The window goes while the question is open (a quit): no answer, nothing left behind, and nothing
    // of the window touched once it is gone.
    QWidget* doomed = new Watched<QWidget>;
    doomed->show();
    QPointer<QWidget> watch(doomed);
    whenDialogIsUp([doomed](QDialog&) { delete doomed; });
    EXPECT_FALSE(askInAlert(doomed, question(true)));
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(touchesAfterDestruction(), "");
}

} // namespace
} // namespace corvane::test
