/*
 * Calls the window's actions directly on a ContentView built over an in-memory settings store,
 * then reads the effects back from the runtime's log, the conversation's entries, the stored
 * settings and the files on disk. A scripted panel stands in for the file dialogs, so a test
 * decides beforehand which path comes back. The project menu tests add application folders of
 * their own and start small shell scripts that write down what they were given. What the runtime
 * or another process does later is awaited with qWaitFor, which keeps events running; what happens
 * within the call is checked straight after it. The last test needs no window and hands desktop
 * entries to the code that builds launch arguments.
 */
#include "Conversation/BridgeConversationBackground.h"
#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Localization/LocalizedText.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/BridgeWindowProjectTitleView.h"
#include "Shell/ContentView.h"
#include "Shell/FilePanels.h"
#include "Shell/ProjectOpenAction.h"
#include "Shell/ShellSettings.h"
#include "Shell/TaskPlanSheet.h"
#include "Shell/WindowActions.h"
#include "Shell/WindowToolbar.h"
#include "Support/SignalDispositions.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Vocabulary/WorkProfile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

// Panels that answer at once with what the test set, and count how often they were asked.
class ScriptedPanels : public FilePanels {
public:
    // An empty answer leaves done uncalled, as when the user dismisses the dialog, though the
    // request is still counted. Otherwise done runs before this returns, so the result can be
    // checked right after the action.
    void chooseImage(std::function<void(const QString&)> done) override {
        ++asked;
        if (!answer.isEmpty())
            done(answer);
    }
    void chooseFiles(std::function<void(const QStringList&)> done) override {
        ++asked;
        if (!answer.isEmpty())
            done({answer});
    }
    // The suggestion is recorded even when the answer is empty, so a test can check it without
    // saving anything.
    void chooseSaveLocation(const QString& suggested, std::function<void(const QString&)> done) override {
        ++asked;
        suggestedName = suggested;
        if (!answer.isEmpty())
            done(answer);
    }
    // Shared by the three panels and kept until a test replaces it, so a repeated action gets the
    // same path again.
    QString answer;
    QString suggestedName;
    // One total over the three kinds of panel.
    int asked = 0;
};

class WindowActionsTest : public IsolatedTest {
protected:
    // The view gets the panels by pointer, so an answer set later in a test still reaches it.
    void SetUp() override {
        view = std::make_unique<ContentView>(
            settings, ContentView::Options{.underTestRunner = true, .panels = &panels});
    }
    // Ends the view while the settings and panels it was built with are still there.
    void TearDown() override { view.reset(); }

    WindowActions& actions() { return view->actions(); }
    // Texts of the log's inbound entries in log order; a text the window handled itself, such as
    // the bare command that opens the form, does not show up here.
    QStringList submitted() const {
        QStringList texts;
        for (const BridgeLogEntry& entry : view->runtime().log().entries())
            if (entry.kind == BridgeLogEntry::Kind::inbound)
                texts << entry.text;
        return texts;
    }
    // A runtime torn down while an answer is still on its way would be resumed after it has gone.
    void waitForAnswers(qsizetype count) const {
        // Counts the outbound entries since the start of the test, not since this call; the
        // comparison adds 0 or 1 per entry. More answers than asked for also end the wait, and a
        // timeout marks the test failed but lets it run on to its teardown.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                qsizetype answers = 0;
                for (const BridgeLogEntry& entry : view->runtime().log().entries())
                    answers += entry.kind == BridgeLogEntry::Kind::outbound;
                return answers >= count;
            },
            otherProcessWait));
    }
    QStringList entryTexts() const {
        QStringList texts;
        for (const auto& entry : view->conversation().entries())
            texts << entry.text;
        return texts;
    }
    // Null while no sheet is open, so tests assert on it before reaching into the form.
    TaskPlanSheet* openSheet() const { return view->findChild<TaskPlanSheet*>(); }
    // Replaces a file of the same name. The bytes are on disk once this returns, because the QFile
    // closes as it goes out of scope. The check is an EXPECT since an ASSERT cannot be used in a
    // function that returns a value.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = env.root() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Declared before the view, as are the panels, so both outlive it even if TearDown is not
    // reached.
    InMemorySettingsStore settings;
    ScriptedPanels panels;
    std::unique_ptr<ContentView> view;
};

TEST_F(WindowActionsTest, TheComposerOpensTheTaskPlanFormOnlyForTheBareCommandAndIgnoresBlanks) {
    // The flag serves as a probe: blank text must leave it true, while the command below must turn
    // it off.
    view->conversation().setAllowsInputWhileWorking(true);
    actions().send("  \n ", std::nullopt, std::nullopt);
    EXPECT_TRUE(view->conversation().allowsInputWhileWorking());

    // The spaces around the command do not count; with nothing else in the text it opens the form
    // instead of being sent.
    actions().send("  /task_plan  ", std::nullopt, std::nullopt);
    ASSERT_NE(openSheet(), nullptr);
    EXPECT_FALSE(view->conversation().allowsInputWhileWorking());
    const TaskPlanForm& form = openSheet()->form();
    ASSERT_EQ(form.tasks().size(), 1);
    EXPECT_TRUE(form.tasks()[0].title.isEmpty());
    EXPECT_EQ(form.tasks()[0].profile, view->runtime().selections().workProfile());
    EXPECT_FALSE(form.autoApproveRequests());

    // Start sends the form's text as it composed it.
    auto* title = openSheet()->findChild<QLineEdit*>("taskTitle");
    QTest::keyClicks(title, "Write the notes");
    QTest::mouseClick(openSheet()->findChild<QPushButton*>("startTaskPlan"), Qt::LeftButton);
    // With an argument the same command is an ordinary message and goes out as typed, so two
    // submissions are expected: the form's text first, then this one.
    actions().send("/task_plan a", std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return submitted().size() == 2; }, otherProcessWait));
    EXPECT_TRUE(submitted()[0].contains("[profile:"));
    EXPECT_TRUE(submitted()[0].endsWith("] Write the notes"));
    EXPECT_EQ(submitted()[1], "/task_plan a");
    waitForAnswers(2);
}

// The profile picker names each profile as the sidebar does, in the user's language, not by the record's
// short English tag.
TEST_F(WindowActionsTest, TheTaskProfilePickerShowsEachProfilesWindowTitle) {
    actions().send("/task_plan", std::nullopt, std::nullopt);
    ASSERT_NE(openSheet(), nullptr);
    auto* picker = openSheet()->findChild<QComboBox*>("taskProfile");
    ASSERT_TRUE(picker);
    // Rows must follow the order of this list, since the loop compares them by index.
    const QList<WorkProfile> profiles = WorkProfile::all();
    ASSERT_EQ(picker->count(), profiles.size());
    for (int row = 0; row < picker->count(); ++row) {
        EXPECT_EQ(picker->itemData(row).toString(), profiles[row].id);
        EXPECT_EQ(picker->itemText(row),
                  localizedText(QStringLiteral("profile.") + profiles[row].id + QStringLiteral(".title")));
    }
    // The loop above takes its expected titles from the same lookup the picker may use, so a
    // missing translation could match itself there. This literal title pins one down.
    EXPECT_EQ(picker->itemText(picker->findData(QStringLiteral("planner"))), "Planner");
}

TEST_F(WindowActionsTest, TheSidebarsTaskPlanWithASpaceOpensTheFormAndBecomesTheActiveCommand) {
    // The space stays part of the active command's token although it makes no difference to
    // opening the form.
    view->submitBridgeCommand("/task_plan ");
    EXPECT_NE(openSheet(), nullptr);
    EXPECT_EQ(view->activeBridgeCommandToken(), "/task_plan ");
    // Nothing marks the moment when a message was not sent, so the log gets 200 ms in which a
    // wrong submission could appear.
    holdStill([&] { return submitted(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(submitted().isEmpty());
}

TEST_F(WindowActionsTest, InputForAScriptThatEndedAddsTheExpiredEntry) {
    // A freshly made id belongs to no running script, which is the same case as a script that has
    // ended. The text must not fall through and be sent as a message.
    actions().send("yes", std::nullopt, QUuid::createUuid());
    // Checked first because last() must not be called on an empty list.
    ASSERT_FALSE(view->conversation().entries().isEmpty());
    EXPECT_EQ(entryTexts().last(), "The script no longer accepts input.");
    EXPECT_TRUE(submitted().isEmpty());
}

// The page keeps such a text out of its composer; one that still arrives is refused with the same advice.
TEST_F(WindowActionsTest, ATextLongerThanAMessageMayHoldIsRefusedWithAdvice) {
    // One character over the limit of 1,000,000, the smallest text that is refused.
    actions().send(QString(1'000'001, 'x'), std::nullopt, std::nullopt);
    ASSERT_FALSE(view->conversation().entries().isEmpty());
    EXPECT_EQ(entryTexts().last(),
              "This text has 1,000,001 characters, more than a message can hold (1,000,000). "
              "Save it as a file and attach it with the paper clip instead.");
    EXPECT_TRUE(submitted().isEmpty());
}

TEST_F(WindowActionsTest, PageZoomIsStoredWithinItsBounds) {
    // Pairs of the zoom asked for and the zoom stored: 2.0 is cut to the upper bound 1.24 and 0.5
    // raised to the lower bound 0.82, while 0.82 itself and 1.1 in between stay as they are.
    const std::pair<double, double> cases[] = {{2.0, 1.24}, {0.5, 0.82}, {0.82, 0.82}, {1.1, 1.1}};
    for (const auto& [asked, stored] : cases) {
        actions().changeScale(asked);
        EXPECT_DOUBLE_EQ(ShellSettings::viewScale.read(settings), stored) << asked;
    }
}

TEST_F(WindowActionsTest, ABackgroundImportIsBoundedStoredAsPNGAndChosen) {
    QMenu* menu = view->toolbar().backgroundMenu();
    // The menu brings its actions up to date on this signal, so the test sends it by hand instead
    // of opening the menu. The custom entry stays disabled until an image has been imported.
    emit menu->aboutToShow();
    QAction* custom = menu->findChild<QAction*>("background.custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_FALSE(custom->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>("background.classroom")->isEnabled());

    // Not an image: an error row, and the choice stays.
    panels.answer = writeFile("notes.txt", "plain words");
    actions().chooseConversationBackground();
    EXPECT_EQ(entryTexts().last(), "The chosen file is not an image.");
    EXPECT_EQ(ShellSettings::conversationBackground.read(settings), "standard");

    // Wider than the 2048 pixels kept. Scaling by 2048/3000 turns the height of 1000 into about
    // 682.7, hence 683 with one pixel of leeway for rounding.
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    panels.answer = env.root() + "/wide.jpg";
    ASSERT_TRUE(wide.save(panels.answer, "JPEG"));
    actions().chooseConversationBackground();
    const QString stored = env.dataDirectory() + "/app.conversationBackground.png";
    QImageReader reader(stored);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size().width(), 2048);
    EXPECT_NEAR(reader.size().height(), 683, 1);
    EXPECT_EQ(ShellSettings::conversationBackground.read(settings), "custom");
    // Still one after two attempts: the refused text file did not count.
    EXPECT_EQ(actions().conversationBackgroundRevision(), 1);
    emit menu->aboutToShow();
    // Looked up again, so the test does not depend on the menu keeping the same action object
    // between showings.
    custom = menu->findChild<QAction*>("background.custom");
    EXPECT_TRUE(custom->isEnabled());
    EXPECT_TRUE(custom->isChecked());

    // A second import while custom is chosen still tells the page to reload.
    actions().chooseConversationBackground();
    // The panel still answers with the same picture and the setting already reads "custom", so the
    // revision is what tells the two imports apart.
    EXPECT_EQ(actions().conversationBackgroundRevision(), 2);
}

TEST_F(WindowActionsTest, SaveAsCopiesOnlyListedAttachmentsAndReplacesTheTargetWhole) {
    // This file exists and can be read, but it is no attachment of the conversation, so the
    // request ends before a panel is asked.
    const QString secret = writeFile("secret.txt", "not yours");
    actions().saveAttachmentAs(secret, "copy.txt");
    EXPECT_EQ(panels.asked, 0);

    actions().importAttachments(
        {{BridgeAttachmentImportItem::File{QUrl::fromLocalFile(writeFile("report.txt", "fresh report"))}}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A missing snapshot ends the wait too, so the assertion below fails at once instead
            // of after the whole waiting time.
            return !view->webViewBridge().latestSnapshot() ||
                   !view->webViewBridge().latestSnapshot()->pendingAttachments.isEmpty();
        },
        otherProcessWait));
    ASSERT_TRUE(view->webViewBridge().latestSnapshot());
    const auto pending = view->webViewBridge().latestSnapshot()->pendingAttachments;
    ASSERT_EQ(pending.size(), 1);
    const QString listed = pending[0].sourceURL.toLocalFile();

    const QString target = writeFile("existing.txt", "old contents");
    panels.answer = target;
    // Without a suggested name the panel is offered the attachment's own file name. The count of
    // one also confirms that the refused request above never asked.
    actions().saveAttachmentAs(listed, "");
    EXPECT_EQ(panels.asked, 1);
    EXPECT_EQ(panels.suggestedName, QFileInfo(listed).fileName());
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "fresh report");
    // Nothing is left beside the target.
    EXPECT_EQ(QDir(env.root()).entryList({"existing.txt*"}, QDir::Files), QStringList{"existing.txt"});
}

class ProjectMenuTest : public WindowActionsTest {
protected:
    // The variables are set before the base builds the view, so the view sees just these folders
    // from its start.
    void SetUp() override {
        // Only the fixture's application folders exist.
        env.setVariable("XDG_DATA_DIRS", (env.root() + "/nowhere").toUtf8());
        QDir().mkpath(env.root() + "/data/applications");
        env.setVariable("XDG_DATA_HOME", (env.root() + "/data").toUtf8());
        WindowActionsTest::SetUp();
    }
    BridgeWindowProjectTitleView& title() { return view->toolbar().titleView(); }
    QToolButton* menuButton() { return title().findChild<QToolButton*>("openProjectMenu"); }
    // Sends aboutToShow first, because the menu is filled at that point, then returns the object
    // names in menu order.
    QStringList menuIDs() {
        emit title().openProjectMenu()->aboutToShow();
        QStringList ids;
        for (QAction* action : title().openProjectMenu()->actions())
            ids << action->objectName();
        return ids;
    }
};

TEST_F(ProjectMenuTest, WithoutAProjectTheMenuIsDisabledAndTheTitleIsTheProducts) {
    EXPECT_EQ(title().shownTitle(), "Corvane");
    EXPECT_EQ(title().shownSubtitle(), std::nullopt);
    EXPECT_FALSE(menuButton()->isEnabled());
    EXPECT_EQ(menuButton()->toolTip(), "Select a project to open it in another app");
    EXPECT_TRUE(menuIDs().isEmpty());
}

TEST_F(ProjectMenuTest, AnInstalledEditorJoinsTheMenuAndTerminalStartsInTheProjectFolder) {
    QFile entry(env.root() + "/data/applications/dev.zed.Zed.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Zed\nExec=zed %U\nType=Application\n");
    // Closed before the menu is asked for, so that the whole entry is on disk when it is read.
    entry.close();
    // The space in the name would show a path that was split into two arguments on its way to the
    // terminal.
    const QString folder = env.root() + "/My Project";
    QDir().mkpath(folder);
    RemoteProjectStore& store = view->runtime().projectStore();
    const auto project = store.addProject(folder);
    ASSERT_TRUE(project);
    store.selectProject(project->id, "test");

    EXPECT_EQ(title().shownTitle(), project->name);
    EXPECT_EQ(title().shownSubtitle(), project->path);
    EXPECT_TRUE(menuButton()->isEnabled());
    // An editor's id is "ide:" and the desktop file's name without its suffix, and it comes after
    // the two fixed entries.
    EXPECT_EQ(menuIDs(), (QStringList{"finder", "terminal", "ide:dev.zed.Zed"}));

    // The terminal gets the folder as its working directory and no shell between.
    const QString fake = writeFile("fake-terminal", "#!/bin/sh\npwd > \"$0.txt\"\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.setVariable("TERMINAL", fake.toUtf8());
    emit title().openProjectMenu()->aboutToShow();
    title().openProjectMenu()->findChild<QAction*>("terminal")->trigger();
    // Waits for content rather than for the file: the shell creates it empty for the redirection
    // before pwd has written anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(fake + ".txt").size() > 0; }, otherProcessWait));
    QFile out(fake + ".txt");
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The script may report the folder with symbolic links resolved, as when the temporary
    // directory lies behind one, so the expected path is resolved too.
    EXPECT_EQ(QString::fromUtf8(out.readAll()).trimmed(), QDir(folder).canonicalPath());
}

// The user's terminal, editor and file manager run for as long as the user keeps them, and a shell they
// start passes on what it got: the window's ignored and blocked signals stay with the window.
TEST_F(ProjectMenuTest, WhatTheMenuStartsGetsDefaultSignalsWhateverTheWindowIgnores) {
    const QString bin = env.root() + "/bin";
    QDir().mkpath(bin);
    // Put in front of the old PATH, so the scripts below win over installed programs of the same
    // name, while the tools the scripts need are still found.
    env.setVariable("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    // Written under another name and renamed when complete, so the report is whole as soon as it
    // exists, and waiting for its existence is enough.
    const QByteArray recorder =
        "#!/bin/sh\n" + kPrintShellSignals.toUtf8() + " > \"$0.part\" && mv \"$0.part\" \"$0.txt\"\n";
    for (const char* program : {"xdg-open", "fake-terminal", "zed"}) {
        QFile file(bin + "/" + program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(recorder);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    env.setVariable("TERMINAL", "fake-terminal");
    QFile entry(env.root() + "/data/applications/dev.zed.Zed.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Zed\nExec=zed %U\nType=Application\n");
    entry.close();
    const QString folder = env.root() + "/project";
    QDir().mkpath(folder);
    RemoteProjectStore& store = view->runtime().projectStore();
    const auto project = store.addProject(folder);
    ASSERT_TRUE(project);
    store.selectProject(project->id, "test");

    const std::pair<const char*, const char*> starts[] = {
        {"terminal", "fake-terminal"}, {"ide:dev.zed.Zed", "zed"}, {"finder", "xdg-open"}};
    // Lives to the end of the test, so the three starts below happen while it is in place. It
    // hides the fixture's settings store of the same name.
    const ProgramSignalSettings settings;
    for (const auto& [action, program] : starts) {
        SCOPED_TRACE(action);
        // The menu is refreshed before each start and the action looked up afterwards, so no
        // pointer is carried over from the turn before.
        emit title().openProjectMenu()->aboutToShow();
        QAction* item = title().openProjectMenu()->findChild<QAction*>(action);
        ASSERT_TRUE(item);
        item->trigger();
        QFile report(bin + "/" + program + ".txt");
        ASSERT_TRUE(QTest::qWaitFor([&] { return report.exists(); }, otherProcessWait));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        EXPECT_EQ(signalMasksIn(report.readAll()), kDefaultSignals);
    }
}

TEST(ProjectOpenActionTest, DesktopEntryExecLinesBecomeArgumentListsWithTheFolder) {
    QTemporaryDir dir;
    // The folder "/p q" must stay one argument despite its space. It takes the place of %U, %F or
    // %f; "code %i %c --new" has none of these, so %i and %c are dropped and the folder goes last.
    // A quoted program path stays whole. No shell reads the line, so "ed;" keeps its semicolon and
    // "~" is not expanded. Without an Exec line the list is empty.
    const std::pair<QByteArray, QStringList> cases[] = {
        {"Exec=zed %U", {"zed", "/p q"}},
        {"Exec=\"/opt/My Editor/bin/edit\" --new-window %F",
         {"/opt/My Editor/bin/edit", "--new-window", "/p q"}},
        {"Exec=code %i %c --new", {"code", "--new", "/p q"}},
        {"Exec=ed; rm -rf ~ %f", {"ed;", "rm", "-rf", "~", "/p q"}},
        {"Name=none", {}},
    };
    for (const auto& [line, expected] : cases) {
        QFile file(dir.path() + "/e.desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The second group has an Exec line of its own, which must not be taken, not even in the
        // last case, where the main group has none.
        file.write("[Desktop Entry]\n" + line + "\n[Desktop Action x]\nExec=other\n");
        file.close();
        EXPECT_EQ(desktopEntryLaunchArguments(file.fileName(), "/p q"), expected) << line.constData();
    }
}

} // namespace
} // namespace corvane::test
