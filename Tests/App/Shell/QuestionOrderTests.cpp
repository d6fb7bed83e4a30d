/*
 * Checks that the program's questions list their buttons in the order of the desktop's layout, by
 * opening them one after another and comparing the buttons, left to right, with a table. The
 * fixture prepares a small git project with one changed file, selects it in in-memory settings and
 * has a local server offer an update. The test starts the application once per layout and walks
 * the table, where an entry's function brings its question up and buttonsOf reads the buttons and
 * presses Escape. The table's order counts: the update alert comes up with the launch itself, and
 * the last entry takes the data folder away, which is put back after the application is gone.
 */
#include "BuildDataCleanup/BuildDataCleanupSheet.h"
#include "Conversation/BridgeConversationController.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Diff/CodeEditor.h"
#include "Diff/DiffPane.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/GitDiffPreviewPopover.h"
#include "Inspector/InspectorConfirmation.h"
#include "Kit/QuestionSheet.h"
#include "Localization/LocalizedText.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/WindowActions.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/AwaitTask.h"
#include "Support/DesktopButtonLayout.h"
#include "Support/FakeUpdateServer.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace corvane::test {
namespace {

QString text(const char* key) {
    return localizedText(QString::fromLatin1(key));
}

class QuestionOrderTest : public IsolatedTest {
protected:
    // Builds the state the questions need before any application exists: a folder of build data, a
    // committed file with a later edit, a selected project and an update manifest. The application
    // reads the project from the same settings object that is filled here.
    void SetUp() override {
        project = env.root() + QStringLiteral("/Alpha");
        ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/DerivedData")));
        writeFile(QStringLiteral("DerivedData/payload.o"), QByteArray(50'000, 'x'));
        writeFile(QStringLiteral("notes.txt"), "one\ntwo\n");
        QProcess git;
        git.setWorkingDirectory(project);
        // The name and e-mail are passed on the command line, so the commit does not depend on the
        // machine's git configuration. The && chain makes the exit code cover all three git steps.
        git.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("git init -q -b main && git add notes.txt && git -c user.name=T "
                                  "-c user.email=t@example.com commit -q -m initial")});
        ASSERT_TRUE(git.waitForFinished(otherProcessWait) && git.exitCode() == 0) << git.readAll().data();
        // Written after the commit, so the working tree differs from it in one line, "two" against
        // "three". That gives the revert question its hunk.
        writeFile(QStringLiteral("notes.txt"), "one\nthree\n");
        RemoteProjectStore projects(settings, QString());
        const auto added = projects.addProject(project, QStringLiteral("Alpha"));
        ASSERT_TRUE(added.has_value());
        projects.selectProject(added->id, QStringLiteral("test"));
        server.serve("/update.json",
                     {200, QJsonDocument(QJsonObject{{"version", "0.1.0"},
                                                     {"build", "2609111329"},
                                                     {"sha256", QString(64, QLatin1Char('a'))},
                                                     {"url", "Corvane.tar.gz"}})
                               .toJson(QJsonDocument::Compact)});
    }
    void TearDown() override {
        // Also covers a test that stopped early at an ASSERT with the application still running.
        // The application goes first, then the style is created anew by name, because setStyle
        // deletes the style object it replaces.
        app.reset();
        QApplication::setStyle(QStyleFactory::create(runningStyle));
    }

    void writeFile(const QString& relative, const QByteArray& bytes) {
        // The file is flushed and closed when it goes out of scope. A failing ASSERT here returns
        // from this helper alone, not from its caller.
        QFile file(project + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The object names of the buttons of the question `name` once it is up, left to right; the question
    // is then dismissed with Escape, which loses nothing.
    QStringList buttonsOf(const QString& name, const std::function<void()>& ask) {
        QStringList shown;
        // The timer has to run before the question is asked: a modal question holds ask() in its
        // own event loop until it is answered, and the timer still fires inside that loop.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, name, &shown] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* sheet = qobject_cast<QuestionSheet*>(widget);
                if (!sheet || sheet->objectName() != name || !sheet->isVisible())
                    continue;
                // Stopped before the key is sent, so that events handled while the sheet closes
                // cannot bring this handler in a second time.
                poll->stop();
                QList<QPushButton*> buttons = sheet->findChildren<QPushButton*>();
                // findChildren follows the object tree, not the screen, so the buttons are sorted
                // by x. Global positions stay comparable even if the buttons have different
                // parents.
                std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
                    return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
                });
                for (QPushButton* button : buttons)
                    shown << button->objectName();
                // The names are already copied, as the sheet may not outlive the Escape. Returning
                // at once also leaves the list of top-level widgets, which may now hold a closed
                // one.
                QTest::keyClick(sheet, Qt::Key_Escape);
                return;
            }
        });
        poll->start();
        ask();
        // Needed for questions that come up after ask() has returned. If none appears in time, the
        // result is an empty list and the caller's comparison fails as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, otherProcessWait))
            << name.toStdString();
        // Deleting the timer drops the connection whose handler holds a reference to the local
        // list.
        delete poll;
        return shown;
    }

    void click(QAbstractButton* button) {
        ASSERT_TRUE(button);
        // The button may lie in a part of the sidebar that is scrolled out of sight, so it is
        // brought into view before the click.
        if (auto* scroll = qobject_cast<QScrollArea*>(window->content().sidebar().scrollArea()))
            scroll->ensureWidgetVisible(button, 0, 0);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    InMemorySettingsStore settings;
    FakeUpdateServer server;
    QString project;
    // Read when the fixture is constructed, before the test installs a style of its own.
    const QString runningStyle = QApplication::style()->name();
    std::unique_ptr<CorvaneApplication> app;
    // Set anew after each start of the application and cleared when that application is gone.
    MainWindow* window = nullptr;
};

// Every question the program asks shows its buttons where the desktop's own dialogs put buttons of their
// kinds: answering first and keeping everything last (Windows and KDE), or the other way round (GNOME),
// the same in every question, whichever part of the window asks it.
TEST_F(QuestionOrderTest, EveryQuestionOfTheProgramListsItsButtonsInTheDesktopsOrder) {
    // Makes the function for one table entry. The window is looked up when the question is asked,
    // since it is still null while the table is being built.
    const auto inspector = [this](bool destructive) {
        return [this, destructive] {
            askInAlert(&window->content(),
                       destructive ? InspectorConfirmation{text("inspector.git.discard.title"), QString(),
                                                           text("inspector.git.discard.confirm"),
                                                           text("inspector.git.discard.cancel"), true}
                                   : InspectorConfirmation{text("inspector.git.merge.title"), QString(),
                                                           text("inspector.git.merge.confirm"),
                                                           text("inspector.git.merge.cancel"), false});
        };
    };
    const QString data = env.dataDirectory();
    // Held outside the table so that these windows outlive the function that opens them; they are
    // released at the end of each pass, before the application.
    std::unique_ptr<BuildDataCleanupSheet> cleanup;
    std::unique_ptr<FileEditorPopover> editor;
    std::unique_ptr<GitDiffPreviewPopover> diff;
    const struct {
        const char* what;
        QString name;
        std::function<void()> ask;
        QStringList windows; // left to right under the Windows layout
        // Not always the plain reverse: the question with three buttons goes from save, discard,
        // cancel to discard, cancel, save.
        QStringList gnome;   // and under GNOME's
    } questions[] = {
        {"the update alert at launch",
         "updateAlert",
         [] {},
         {"updateAlertInstall", "updateAlertLater"},
         {"updateAlertLater", "updateAlertInstall"}},
        {"a project's removal",
         "deleteConfirmation",
         [this] { click(window->content().sidebar().findChild<QToolButton*>("projectDeleteButton")); },
         {"confirmButton", "cancelButton"},
         {"cancelButton", "confirmButton"}},
        {"a provider's removal",
         "deleteConfirmation",
         [this] {
             // Registered once: the first window's Escape keeps it for the next.
             if (!window->content().sidebar().findChild<QToolButton*>("providerDeleteButton")) {
                 CustomProviderProbeResult probe;
                 probe.status = "ok";
                 probe.command = "mytool";
                 ASSERT_TRUE(awaitTask(window->content().runtime().customProviderStore().add("My Tool",
                                                                                             "mytool", probe))
                                 .value());
             }
             // The sidebar may gain the button some time after the provider is stored. An ASSERT
             // that fails here leaves this function alone; buttonsOf then waits out its time and
             // reports the question by name.
             ASSERT_TRUE(QTest::qWaitFor(
                 [this] {
                     return window->content().sidebar().findChild<QToolButton*>("providerDeleteButton");
                 },
                 otherProcessWait));
             click(window->content().sidebar().findChild<QToolButton*>("providerDeleteButton"));
         },
         {"confirmButton", "cancelButton"},
         {"cancelButton", "confirmButton"}},
        {"the git tab's discard",
         "inspectorConfirmation",
         inspector(true),
         {"confirmButton", "cancelButton"},
         {"cancelButton", "confirmButton"}},
        {"the git tab's merge",
         "inspectorConfirmation",
         inspector(false),
         {"confirmButton", "cancelButton"},
         {"cancelButton", "confirmButton"}},
        {"a hunk's revert",
         "hunkRevertConfirmation",
         [&] {
             // " M" is git's short status for a change in the working tree that is not staged,
             // which is what the fixture's edit of notes.txt left behind.
             diff = std::make_unique<GitDiffPreviewPopover>(
                 BridgeGitDiffPreviewRequest{project,
                                             {{"notes.txt", " M", BridgeGitChangeScope::workingTree, "M",
                                               BridgeGitChangeKind::modified}}},
                 DiffPreviewActions{}, DiffLoaders::git());
             diff->show();
             // The diff is loaded while events run, so the revert button is looked up once the
             // pane shows it.
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return diff->contentView()->pane()->state() == DiffPane::State::diff; },
                 otherProcessWait));
             QTest::mouseClick(diff->findChild<QPushButton*>("revertHunkButton"), Qt::LeftButton);
         },
         {"hunkRevertConfirm", "hunkRevertCancel"},
         {"hunkRevertCancel", "hunkRevertConfirm"}},
        {"build data's removal",
         "removalConfirmation",
         [&] {
             const auto projects = window->content().runtime().projectStore().projects();
             cleanup = std::make_unique<BuildDataCleanupSheet>(projects);
             cleanup->show();
             QPushButton* remove = cleanup->findChild<QPushButton*>("remove");
             // Waits for the button to be enabled as well as visible, because a click on a
             // disabled button does nothing.
             ASSERT_TRUE(QTest::qWaitFor([&] { return remove->isVisible() && remove->isEnabled(); },
                                         otherProcessWait));
             QTest::mouseClick(remove, Qt::LeftButton);
         },
         {"confirmRemove", "cancelRemove"},
         {"cancelRemove", "confirmRemove"}},
        {"a file's unsaved edits",
         "unsavedChangesAlert",
         [&] {
             BridgeInspectorFileNode node;
             // The file lies directly in the project's root, so its name and its relative path are
             // the same.
             node.id = node.path = project + QStringLiteral("/notes.txt");
             node.rootPath = project;
             node.name = node.relativePath = QStringLiteral("notes.txt");
             editor = std::make_unique<FileEditorPopover>(node);
             editor->show();
             // Typing makes the document differ from the file, which is checked before closing is
             // requested.
             QTest::keyClicks(editor->editor(), QStringLiteral("more "));
             ASSERT_TRUE(editor->isDirty());
             editor->requestClose();
         },
         {"alertSaveButton", "alertDiscardButton", "alertCancelButton"},
         {"alertDiscardButton", "alertCancelButton", "alertSaveButton"}},
        {"conversation rows that could not be saved, on quitting",
         "unsavedRowsQuestion",
         [&] {
             // A file where the data folder belongs: the conversation can no longer be saved. The
             // folder comes back only once the program is gone: until then the request's memory work
             // may still be queued, and would make a new, empty folder there.
             ASSERT_TRUE(QDir().rename(data, data + QStringLiteral(".away")));
             QFile blocker(data);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
             blocker.close();
             window->content().actions().send(QStringLiteral("a row that cannot be saved"), std::nullopt,
                                              std::nullopt);
             // Quitting waits until the conversation reports rows it could not save, as those are
             // what the question is about.
             ASSERT_TRUE(
                 QTest::qWaitFor([&] { return window->content().conversation().unsavedRows().has_value(); },
                                 otherProcessWait));
             app->quit();
         },
         {"quitAnywayButton", "keepOpenButton"},
         {"keepOpenButton", "quitAnywayButton"}},
    };
    for (const QDialogButtonBox::ButtonLayout layout :
         {QDialogButtonBox::WinLayout, QDialogButtonBox::GnomeLayout}) {
        const bool gnome = layout == QDialogButtonBox::GnomeLayout;
        // Installed before the application is created, so its windows are built under this layout.
        // QApplication takes ownership of the style.
        QApplication::setStyle(new DesktopButtonLayout(layout));
        CorvaneUpdateController::Options update;
        update.manifestURL = server.url("/update.json");
        update.allowsLoopbackHttp = true;
        // One below the served build, 2609111329, while both versions are 0.1.0: the build number
        // alone makes the served one newer.
        update.currentBuild = QStringLiteral("2609111328");
        update.currentVersion = QStringLiteral("0.1.0");
        // Does nothing, so the updater cannot end the test process through this hook.
        update.terminate = [] {};
        app = std::make_unique<CorvaneApplication>(
            settings, CorvaneApplication::Options{.underTestRunner = true, .update = update});
        window = app->openMainWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        for (const auto& question : questions) {
            SCOPED_TRACE(std::string(gnome ? "GNOME: " : "Windows: ") + question.what);
            // An EXPECT, so one wrong order does not keep the remaining questions from being
            // checked. Both passes share one project, which works because Escape leaves the edit,
            // the build data and the provider in place.
            EXPECT_EQ(buttonsOf(question.name, question.ask), gnome ? question.gnome : question.windows);
        }
        diff.reset();
        editor.reset();
        cleanup.reset();
        app.reset();
        window = nullptr;
        // The path may hold the blocking file or a folder made again by late work. Either has to
        // go, since the rename below fails if its target exists.
        if (QFileInfo(data).isDir())
            ASSERT_TRUE(QDir(data).removeRecursively());
        else
            ASSERT_TRUE(QFile::remove(data));
        // Puts the original folder back for the second pass, whose last entry moves it to the same
        // ".away" name again.
        ASSERT_TRUE(QDir().rename(data + QStringLiteral(".away"), data));
    }
}

} // namespace
} // namespace corvane::test
