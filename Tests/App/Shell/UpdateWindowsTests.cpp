/*
 * Runs the update windows (launch alert, About, settings and progress sheet) against a local fake
 * server and watches how they follow one shared updater. A test serves a manifest, starts the
 * application with the updater pointed at that server, then clicks real controls and waits for the
 * status or the widgets to change. The manifest and the stored settings have to be in place before
 * the start, because the first window may check at once. A second fixture adds an installable
 * signed archive and an edited file, so that an install can be followed up to the start of the new
 * program.
 */
#include "Diff/CodeEditor.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/FileTreeView.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorFilesTab.h"
#include "Inspector/InspectorPreviewHost.h"
#include "Inspector/InspectorSettings.h"
#include "Kit/CorvanePill.h"
#include "Kit/CorvaneSpinner.h"
#include "Kit/QuestionSheet.h"
#include "Localization/LocalizedText.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Shell/AboutWindow.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/SettingsWindow.h"
#include "Shell/ShellSettings.h"
#include "Shell/UpdateProgressSheet.h"
#include "Support/AwaitTask.h"
#include "Support/FakeUpdateServer.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Tests/App/Update/UpdateFixtures.h"
#include "Update/ArchiveVerification.h"
#include "Update/UpdateSettings.h"
#include "Vocabulary/VocabularySettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The manifests name their archive relatively, as Corvane.tar.gz, so the server offers it beside
// this path, at /downloads/Corvane.tar.gz.
const QByteArray manifestPath = "/downloads/update.json";

// A process id that no longer runs, for the installer to wait on: a finished child's.
qint64 goneProcessID() {
    QProcess done;
    done.start(QStringLiteral("true"));
    done.waitForFinished();
    return done.processId() ? done.processId() : 999999;
}

// The digest is 64 times the letter a, well formed but not that of the archive served with it, so
// this manifest is fit for finding an update and for a failing install, not for a successful one.
// Passing nullopt leaves builtAt out altogether instead of sending it empty.
QByteArray manifest(const char* build, std::optional<const char*> builtAt = "2026-09-11 13:29:00 +0000") {
    QJsonObject members{{"version", "0.1.0"},
                        {"build", build},
                        {"sha256", QString(64, QLatin1Char('a'))},
                        {"url", "Corvane.tar.gz"}};
    if (builtAt)
        members.insert("builtAt", *builtAt);
    return QJsonDocument(members).toJson(QJsonDocument::Compact);
}

class UpdateWindowsTest : public IsolatedTest {
protected:
    // The application goes first, while the server and the settings it refers to are still alive.
    void TearDown() override { app.reset(); }

    // Builds the application with an updater that believes it is build 2609111328, so the
    // 2609111329 served by the tests counts as newer by one. The adjustment runs after the
    // defaults and can therefore replace each of them. The default terminate does nothing, since
    // ending the program would end the test process.
    void start(const std::function<void(CorvaneUpdateController::Options&)>& adjust = {}) {
        CorvaneUpdateController::Options update;
        update.manifestURL = server.url(manifestPath);
        update.allowsLoopbackHttp = true;
        update.currentBuild = QStringLiteral("2609111328");
        update.currentVersion = QStringLiteral("0.1.0");
        update.terminate = [] {};
        if (adjust)
            adjust(update);
        app = std::make_unique<CorvaneApplication>(
            settings, CorvaneApplication::Options{.underTestRunner = true, .update = update});
    }

    MainWindow* shownWindow() {
        MainWindow* window = app->openMainWindow();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        return window;
    }

    // Searches all widgets of the process, so an alert is found whichever window it belongs to.
    // Closed alerts that have not been deleted yet are left out by the visibility check. The list
    // is built anew on each call, which lets the tests poll it.
    static QList<QuestionSheet*> alerts() {
        QList<QuestionSheet*> found;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* sheet = qobject_cast<QuestionSheet*>(widget);
                sheet && sheet->objectName() == "updateAlert" && sheet->isVisible())
                found << sheet;
        return found;
    }

    // A missing child is recorded as a failure but does not stop the test, and the null pointer is
    // returned. Callers that use the result directly depend on the name being present in that
    // window.
    template <typename T> static T* child(QWidget* window, const char* name) {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    FakeUpdateServer server;
    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
};

TEST_F(UpdateWindowsTest, ANewerBuildAtLaunchShowsTheAlertOnce) {
    server.serve(manifestPath, {200, manifest("2609111329")});
    start();
    shownWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return !alerts().isEmpty(); }, otherProcessWait));
    // A second check that finds the same build (the settings window's button) adds no second alert.
    app->showSettings();
    QTest::mouseClick(child<QPushButton>(app->settingsWindow(), "updateCheck"), Qt::LeftButton);
    // Every alert the check could raise is up by the time its answer has been handled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestCount(manifestPath) == 2 && !app->updater().status().isBusy(); },
        otherProcessWait));
    // Two requests have been answered by now, one from the launch and one from the button, yet one
    // alert is up. The check is fatal because the lines below take the first element.
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(
        alerts().first()->findChild<QLabel*>("questionMessage")->text(),
        localizedText(QStringLiteral("updateAlert.message"), QStringLiteral("App"), {"0.1.0", "2609111329"}));
    // Later closes it without installing.
    QTest::mouseClick(child<QPushButton>(alerts().first(), "updateAlertLater"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return alerts().isEmpty(); }, otherProcessWait));
    // Closing the alert does not discard the finding: the update stays available and can still be
    // installed from elsewhere.
    EXPECT_TRUE(app->updater().status().is<CorvaneUpdateStatus::Available>());
}

TEST_F(UpdateWindowsTest, WithAutomaticChecksOffNoRequestArrivesUntilTheyAreSwitchedOn) {
    server.serve(manifestPath, {200, manifest("2609111329")});
    (void)UpdateSettings::autoUpdateChecksEnabled.write(settings, false);
    // The setting is written before the start, since the launch is the moment at which an
    // automatic check would go out.
    start();
    shownWindow();
    // That something does not happen cannot be waited for, so requests and alerts are watched
    // together for half a second before both are checked to be empty.
    holdStill([&] { return std::pair(server.requests().size(), alerts().size()); },
              std::chrono::milliseconds(500));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(alerts().isEmpty());

    app->showSettings();
    QCheckBox* toggle = child<QCheckBox>(app->settingsWindow(), "autoUpdateChecks");
    EXPECT_FALSE(toggle->isChecked());
    // On the box itself: the row's free space right of the label takes no click.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_EQ(UpdateSettings::autoUpdateChecksEnabled.stored(settings), true);
    // No other control is touched, so this alert can only come from a check that the switch itself
    // set off. The count below shows that it took a single request.
    EXPECT_TRUE(QTest::qWaitFor([] { return !alerts().isEmpty(); }, otherProcessWait));
    EXPECT_EQ(server.requestCount(manifestPath), 1);
}

TEST_F(UpdateWindowsTest, AboutShowsLoadingThenTheLatestBuildAndWhenItWasChecked) {
    (void)UpdateSettings::autoUpdateChecksEnabled.write(settings, false);
    // This manifest has no builtAt, which is why the build date is expected as a dash further
    // down.
    server.serve(manifestPath, {200, manifest("2609111329", std::nullopt)});
    start();
    app->showAbout();
    AboutWindow* about = app->aboutWindow();
    const QString loading = localizedText(QStringLiteral("about.latestLoading"));
    // Read straight after opening, before the test waits for anything, to catch the window while
    // its lookup is still under way.
    EXPECT_EQ(child<QLabel>(about, "aboutLatestBuild")->text(), loading);
    EXPECT_EQ(child<QLabel>(about, "aboutUpdateStatus")->text(), loading);
    EXPECT_FALSE(child<QLabel>(about, "aboutCheckedAt")->isVisible());
    EXPECT_TRUE(child<QLabel>(about, "aboutLatestBuild")->textInteractionFlags() & Qt::TextSelectableByMouse);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child<QLabel>(about, "aboutLatestBuild")->text() == "2609111329"; }, otherProcessWait));
    EXPECT_EQ(child<QLabel>(about, "aboutLatestBuiltAt")->text(), "-");
    EXPECT_EQ(child<QLabel>(about, "aboutUpdateStatus")->text(),
              localizedText(QStringLiteral("about.updateAvailable")));
    EXPECT_TRUE(child<QLabel>(about, "aboutCheckedAt")->isVisible());
    // The time must carry a numeric offset, as in 2026-09-11 13:29:00 GMT+02:00; a bare GMT or a
    // zone name would not match.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d GMT[+-]\\d\\d:\\d\\d$"));
    EXPECT_TRUE(form.match(child<QLabel>(about, "aboutCheckedAt")->text()).hasMatch())
        << child<QLabel>(about, "aboutCheckedAt")->text().toStdString();
    // The refresh leaves the status alone, and the setting does not stop it.
    EXPECT_TRUE(app->updater().status().is<CorvaneUpdateStatus::Idle>());

    // A failed lookup after a success keeps the build and shows the failure.
    server.serve(manifestPath, {404, "gone"});
    about->close();
    // The application lets go of the closed window only after a while. Waiting for null makes sure
    // that the next call opens a new window with a new lookup, and the old pointer must not be
    // used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->aboutWindow() == nullptr; }, otherProcessWait));
    app->showAbout();
    about = app->aboutWindow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child<QLabel>(about, "aboutUpdateStatus")->text().contains(QLatin1String("404")); },
        otherProcessWait));
    // The number comes from the earlier successful lookup, as the server now answers 404. It has
    // outlived the window that first showed it.
    EXPECT_EQ(child<QLabel>(about, "aboutLatestBuild")->text(), "2609111329");
    EXPECT_TRUE(child<QLabel>(about, "aboutCheckedAt")->isVisible());
}

TEST_F(UpdateWindowsTest, TheSettingsWindowWritesNothingUntilAControlChanges) {
    (void)VocabularySettings::telegramPollingIntervalSeconds.write(settings, 6.9);
    (void)VocabularySettings::codexDefaultSandbox.write(settings, QStringLiteral("everything"));
    (void)VocabularySettings::telegramBotToken.write(settings, QStringLiteral("123:secret"));
    // Taken after the three odd values are stored and before the window exists, so that keys the
    // window adds by merely opening would show up as a difference.
    const QStringList before = settings.keys();
    start();
    app->showSettings();
    SettingsWindow* window = app->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
    holdStill([&] { return settings.keys(); }, std::chrono::milliseconds(100));
    EXPECT_EQ(settings.keys(), before);

    // The controls show a usable form of what is stored without correcting it: 6.9 seconds reads
    // as 6s, and the unknown sandbox mode falls back to workspace-write, while the store still
    // holds the word everything.
    EXPECT_EQ(child<CorvanePill>(window, "telegramPollingPill")->title(), "6s");
    EXPECT_EQ(child<QComboBox>(window, "codexDefaultSandbox")->currentText(), "workspace-write");
    EXPECT_EQ(child<QLineEdit>(window, "telegramBotToken")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>(window, "telegramBotToken")->text(), "123:secret");
    EXPECT_TRUE(child<QCheckBox>(window, "codexSkipGitRepoCheck")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(window, "claudeSkipGitRepoCheck")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(window, "autoUpdateChecks")->isChecked());
    EXPECT_FALSE(child<QPushButton>(window, "updateInstall")->isVisible());
    EXPECT_FALSE(child<CorvanePill>(window, "updateLastCheckedPill")->isVisible());
    EXPECT_EQ(VocabularySettings::codexDefaultSandbox.read(settings), "everything");

    // Typing writes each keystroke; the slider writes its step; the picker writes the chosen mode.
    QLineEdit* chat = child<QLineEdit>(window, "telegramChatID");
    QTest::keyClicks(chat, "42");
    EXPECT_EQ(VocabularySettings::telegramChatID.stored(settings), "42");
    QSlider* slider = child<QSlider>(window, "telegramPollingInterval");
    slider->setFocus();
    // One press of Right takes the interval from the displayed 6 to 8, so a step is two seconds.
    // The fraction of the stored 6.9 is gone once the slider writes.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(VocabularySettings::telegramPollingIntervalSeconds.stored(settings), 8.0);
    EXPECT_EQ(child<CorvanePill>(window, "telegramPollingPill")->title(), "8s");
    QComboBox* sandbox = child<QComboBox>(window, "codexDefaultSandbox");
    sandbox->setFocus();
    // Up picks the entry before workspace-write, which is read-only. The unknown stored mode is
    // replaced only now, by a choice made in the control.
    QTest::keyClick(sandbox, Qt::Key_Up);
    EXPECT_EQ(VocabularySettings::codexDefaultSandbox.stored(settings), "read-only");
    // The interval and the sandbox mode had keys before the window opened, so changing them adds
    // none. What is left after removing the earlier keys is the chat ID alone.
    QStringList written = settings.keys();
    for (const QString& key : before)
        written.removeAll(key);
    written.sort();
    EXPECT_EQ(written, QStringList({"telegram.chatID"}));
}

TEST_F(UpdateWindowsTest, TheSettingsWindowFollowsTheUpdateStatus) {
    server.serve(manifestPath, {200, manifest("2609111329")});
    (void)UpdateSettings::autoUpdateChecksEnabled.write(settings, false);
    start();
    app->showSettings();
    SettingsWindow* window = app->settingsWindow();
    QPushButton* check = child<QPushButton>(window, "updateCheck");
    EXPECT_EQ(child<QLabel>(window, "updateStatus")->text(),
              localizedText(QStringLiteral("settings.update.status.idle")));
    QTest::mouseClick(check, Qt::LeftButton);
    // Checked directly after the click, with no wait between: the button is off while its own
    // check runs, and comes back once the answer is in.
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(window, "updateInstall")->isVisible(); },
                                otherProcessWait));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(child<CorvanePill>(window, "updateLastCheckedPill")->isVisible());
    EXPECT_EQ(child<QLabel>(window, "updateStatus")->text(),
              localizedText(QStringLiteral("settings.update.status.available"), QStringLiteral("App"),
                            {"0.1.0", "2609111329"}));
    // The pill names the running build, 2609111328, while the status line above names the offered
    // one, 2609111329.
    EXPECT_EQ(child<CorvanePill>(window, "updateVersionPill")->title(),
              localizedText(QStringLiteral("settings.update.current"), QStringLiteral("App"),
                            {"0.1.0", "2609111328"}));
}

// The sheet's symbol is drawn, never spelled with punctuation: a turning spinner while the updater works,
// the warning symbol once it has failed.
TEST_F(UpdateWindowsTest, TheProgressSheetTurnsASpinnerWhileWorkingAndWarnsWithASymbolAfterAFailure) {
    // A newer build whose archive does not match its digest: the install downloads, then fails.
    server.serve(manifestPath, {200, manifest("2609111329")});
    server.serve("/downloads/Corvane.tar.gz", {200, QByteArray(4096, 'x')});
    start();
    MainWindow* window = shownWindow();
    // The window's own check at launch may still run: the install starts from its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->updater().status().isBusy(); }, otherProcessWait));
    // A check of its own makes the starting point certain, whatever the launch check found. The
    // install below needs an available update to work on.
    ASSERT_TRUE(awaitVoidTask(app->updater().checkForUpdates()));
    ASSERT_TRUE(app->updater().status().is<CorvaneUpdateStatus::Available>());
    // The sheet is a local variable with the window as its parent. It is destroyed at the end of
    // the test body, before TearDown destroys the application and its window, so the parent never
    // deletes it.
    UpdateProgressSheet sheet(
        app->updater(), [] {}, window);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, otherProcessWait));
    auto* spinner = child<CorvaneSpinner>(&sheet, "updateProgressSpinner");
    auto* warning = child<QLabel>(&sheet, "updateProgressWarning");
    ASSERT_TRUE(spinner && warning);
    int workingStates = 0;
    // The working states pass by while the install is awaited, so they are checked from inside the
    // signal. Qt calls slots in the order of their connection, so a connection the sheet made in
    // its constructor has already run when this one looks at the widgets.
    QObject::connect(&app->updater(), &CorvaneUpdateController::statusChanged, &sheet, [&] {
        if (!app->updater().status().isWorking())
            return;
        ++workingStates;
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_TRUE(spinner->isTurning());
        EXPECT_FALSE(warning->isVisible());
    });
    ASSERT_TRUE(awaitVoidTask(app->updater().installAvailableUpdate()));
    // Without this the test would pass even if no working state had come and none of the checks in
    // the slot had run.
    EXPECT_GT(workingStates, 0);
    ASSERT_TRUE(app->updater().status().is<CorvaneUpdateStatus::Failed>());
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(warning->pixmap().isNull());
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        EXPECT_FALSE(label->text() == "!" || label->text() == QStringLiteral("…"))
            << label->objectName().toStdString();
}

// A newer build the updater can install for real: a fake installed layout, a signed archive of the next
// one, and a window on a project whose file is open in the editor.
class UpdateInstallWindowTest : public UpdateWindowsTest {
protected:
    void SetUp() override {
        UpdateWindowsTest::SetUp();
        installFakeLayout(prefix(), "old", marker());
        const QString tree = path("new");
        writeFile(tree + "/bin/Corvane", fakeProgram("new", marker()), executable);
        writeFile(tree + "/share/applications/corvane.desktop", "[Desktop Entry]\nName=Corvane 2\n");
        writeFile(tree + "/share/corvane/release.json", R"({"build": "2609111329", "version": "0.1.0"})");
        // The manifest below has to describe exactly this archive: size and signature are taken
        // from the returned bytes and the digest from the file at the same path. The archive must
        // be final before the manifest is put together.
        const QByteArray archive = archiveOf(tree, path("release.tar.gz"));
        ASSERT_FALSE(archive.isEmpty());
        server.serve("/downloads/Corvane.tar.gz", {200, archive});
        server.serve(manifestPath,
                     {200, manifestJson({{"version", "0.1.0"},
                                         {"build", "2609111329"},
                                         {"size", QString::number(archive.size())},
                                         {"sha256", *sha256HexOfFile(path("release.tar.gz"))},
                                         {"signature", QString::fromLatin1(key.sign(archive).toBase64())},
                                         {"url", "Corvane.tar.gz"}})});

        project = path("Alpha");
        writeFile(project + "/notes.txt", "first\n");
        // This store lives only during the setup. It leaves the project and its selection in the
        // shared settings, where the application started later finds them.
        RemoteProjectStore projects(settings, QString());
        const auto added = projects.addProject(project, QStringLiteral("Alpha"));
        ASSERT_TRUE(added.has_value());
        projects.selectProject(added->id, QStringLiteral("test"));
        ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
        ASSERT_TRUE(InspectorSettings::selectedTab.write(settings, QStringLiteral("files")));
    }

    QString path(const QString& name) const { return env.root() + QLatin1Char('/') + name; }
    QString prefix() const { return path("prefix"); }
    // The fake programs are given this path to leave their mark in, so its presence and content
    // tell whether one was started and which.
    QString marker() const { return path("started"); }

    void startInstallable() {
        // Points the updater at the fake installation and a work folder under the test's own root,
        // so an install replaces nothing outside it. The key matches the one that signs the
        // archive, and terminate counts its calls so that the test can go on after the hand-over.
        start([this](CorvaneUpdateController::Options& update) {
            update.publicKeyPem = key.publicPem();
            update.executablePath = prefix() + "/bin/Corvane";
            update.processID = goneProcessID();
            update.workRoot = path("work");
            update.terminate = [this] { ++terminations; };
        });
    }

    // The window's file, opened from the files tab and typed into.
    FileEditorPopover* typeIntoTheFile(MainWindow& window) {
        // The offscreen screen is too narrow for three columns: the stored inspector opens folded away, and
        // the toolbar's button brings it, as a user would.
        if (!window.content().inspector())
            window.content().toggleInspector();
        BridgeInspectorView* inspector = window.content().inspector();
        EXPECT_TRUE(inspector);
        if (!inspector)
            return nullptr;
        QTreeWidget* tree = inspector->findChild<InspectorFilesTab*>()->treeView()->tree();
        QTreeWidgetItem* row = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The tree fills in after the window is shown, so the search is repeated. On an
                // empty result value(0) gives a null pointer, where taking the first element would
                // be invalid.
                row = tree->findItems(QStringLiteral("notes.txt"), Qt::MatchExactly).value(0);
                return row != nullptr;
            },
            30'000));
        if (!row)
            return nullptr;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
        auto* host = inspector->findChild<InspectorPreviewHost*>();
        // The click only starts the opening of the file. Keys sent before the editor is editable
        // would be lost, so the load state is awaited first.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return host->filePreview() &&
                       host->filePreview()->loadState() == BridgeFileEditorLoadState::editable;
            },
            otherProcessWait));
        // Null if the preview never came up; callers check the result before they use it.
        FileEditorPopover* editor = host->filePreview();
        if (editor)
            QTest::keyClicks(editor->editor(), "typed ");
        return editor;
    }

    // Answers the question of that name with one of its buttons, each time it comes up.
    void answerEach(const char* question, const char* button) {
        // The question appears in the middle of the action under test, which may not return until
        // it is answered. A timer still fires during that time and looks for the modal window by
        // name, leaving other modal windows alone. Both names are kept as bare pointers, so they
        // have to be string literals or live just as long.
        QObject::connect(&answerer, &QTimer::timeout, [this, question, button] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QLatin1String(question) || !modal->isVisible())
                return;
            // One entry for each click, so the list also shows how often the question was put.
            asked << QString::fromLatin1(question);
            QTest::mouseClick(modal->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        });
        answerer.start(20);
    }

    TestSigningKey key;
    QString project;
    int terminations = 0;
    QTimer answerer;
    QStringList asked;
};

// Install ends the program, so it first asks what Quit asks: Cancel keeps the program, the edits and the
// update on offer, with nothing downloaded left and no installer started; Save lets the install go on.
TEST_F(UpdateInstallWindowTest, InstallAsksWhatQuitAsksAndCancelInstallsNothing) {
    startInstallable();
    MainWindow* window = shownWindow();
    // A guarded pointer, which turns null if the editor is deleted. That is how the check after
    // Cancel notices an editor that was closed.
    QPointer<FileEditorPopover> editor = typeIntoTheFile(*window);
    ASSERT_TRUE(editor && editor->isDirty());
    ASSERT_TRUE(QTest::qWaitFor([] { return !alerts().isEmpty(); }, otherProcessWait));

    // Set up before the click on Install, as the question may already come up while that click is
    // being handled.
    answerEach("unsavedChangesAlert", "alertCancelButton");
    QTest::mouseClick(child<QPushButton>(alerts().first(), "updateAlertInstall"), Qt::LeftButton);
    // Both conditions are needed: isInstalling alone could be false before the install has begun,
    // and the question alone is recorded before Cancel has taken effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty() && !app->updater().isInstalling(); },
                                otherProcessWait));
    EXPECT_EQ(asked, QStringList{"unsavedChangesAlert"});
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(app->updater().status().is<CorvaneUpdateStatus::Available>());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isDirty());
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(readFile(project + "/notes.txt"), "first\n");
    // With the work folder empty and the old program unchanged in its place, the cancelled install
    // has left nothing behind on disk.
    EXPECT_TRUE(QDir(path("work")).isEmpty());
    EXPECT_EQ(readFile(prefix() + "/bin/Corvane"), fakeProgram("old", marker()));
    // An installer that started would leave its mark within the quiet spell.
    holdStill([&] { return QFileInfo::exists(marker()); }, std::chrono::milliseconds(300));
    EXPECT_FALSE(QFileInfo::exists(marker()));
    // The progress sheet the alert opened went with the install.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->objectName() == "updateProgressSheet" && widget->isVisible());

    // The settings window's Install asks the same, and Save writes the file before the hand-over.
    answerer.disconnect();
    // The earlier answer was disconnected first, otherwise both would act on the same timer tick
    // and Cancel would be clicked as well. The list of questions is kept, so it is expected to
    // hold two entries below.
    answerEach("unsavedChangesAlert", "alertSaveButton");
    app->showSettings();
    QTest::mouseClick(child<QPushButton>(app->settingsWindow(), "updateInstall"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, otherProcessWait));
    EXPECT_EQ(asked, (QStringList{"unsavedChangesAlert", "unsavedChangesAlert"}));
    // The text was typed at the start of the file, so saving turns the line first into typed
    // first.
    EXPECT_EQ(readFile(project + "/notes.txt"), "typed first\n");
    // The status stays at Installing because terminate only counts here; in this test the program
    // lives on after the hand-over.
    EXPECT_TRUE(app->updater().status().is<CorvaneUpdateStatus::Installing>());
    // The mark is written by the new build's program in a process of its own, so it can come some
    // time after terminate and has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, otherProcessWait));
}

TEST(UpdateWindowTexts, ThePollingPillCutsTowardZero) {
    // Rounding to the nearest second would give 7s here. Whole values such as 45.0 come out
    // unchanged and without decimals.
    EXPECT_EQ(SettingsWindow::pollingIntervalText(6.9), "6s");
    EXPECT_EQ(SettingsWindow::pollingIntervalText(45.0), "45s");
    EXPECT_EQ(SettingsWindow::pollingIntervalText(2.0), "2s");
}

} // namespace
} // namespace corvane::test
