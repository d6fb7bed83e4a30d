/*
 * Drives whole application windows through GoogleTest and Qt's test helpers, with settings kept in
 * memory, and checks what a window sends to its runtime, stores, shows and tears down. The fixture
 * builds one application per test; a test opens windows from it and reaches the runtime,
 * conversation, terminal and inspector through the window's content. Windows of one application
 * share its settings store, so a value written there by a test or by one window is seen by the
 * others. Much of the work ends on later turns of the event loop or on other threads, hence the
 * bounded waits before many expectations. Order matters throughout: settings, environment
 * variables and database locks are put in place before the window or action that depends on them.
 */
#include "Conversation/BridgeConversationController.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Inspector/BridgeInspectorView.h"
#include "Localization/LocalizedText.h"
#include "Platform/InMemorySettingsStore.h"
#include "Process/BackgroundCall.h"
#include "Process/BridgeTerminalSession.h"
#include "Projects/CustomProviderDefinitions.h"
#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RemoteProject.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/AboutWindow.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/InspectorResizeHandle.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"
#include "Shell/ViewScaleCommand.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/HeldMemoryDatabase.h"
#include "Support/ModalQuestions.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"
#include "Terminal/BridgeTerminalController.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/VocabularySettings.h"
#include "WindowPage.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUuid>

namespace corvane::test {
namespace {

class ContentViewTest : public IsolatedTest {
protected:
    // Builds the application on the in-memory settings, which are still empty here. A test that
    // needs stored values at launch writes them before it opens a window, or builds a second
    // application.
    void SetUp() override {
        // No token: the runtime answers the window without a bot.
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
    }
    // Destroys the application while the settings it was built on still exist.
    void TearDown() override { app.reset(); }

    // Shows `window` with its page ready and a project selected, which the composer needs to take lines.
    void showReadyToType(MainWindow& window, BridgeWebView*& view) {
        // The folder is created before the project is added. A failed ASSERT leaves just this
        // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well and not
        // go on with a null `view`.
        const QString project = env.root() + "/project";
        ASSERT_TRUE(QDir().mkpath(project));
        const auto added =
            window.content().runtime().projectStore().addProject(project, QStringLiteral("demo"));
        ASSERT_TRUE(added);
        window.content().runtime().projectStore().selectProject(added->id, "test");
        // Comes last, so the page appears with the project already selected; `view` is the
        // caller's pointer, filled in through the reference.
        ASSERT_NO_FATAL_FAILURE(showWithReadyPage(window, view));
    }

    // Returns a value, and GoogleTest's ASSERT macros compile in void functions alone, so an
    // unexposed window is recorded with EXPECT and the window is returned all the same.
    MainWindow* shownWindow() {
        MainWindow* window = app->openMainWindow();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        return window;
    }

    // The lines the window sent its runtime, as the bridge log took them in.
    static QStringList submitted(const MainWindow* window) {
        // Filters the log to inbound entries and keeps their order, so comparing with a
        // one-element list proves both the text and that nothing else was sent.
        QStringList texts;
        for (const BridgeLogEntry& entry : window->content().runtime().log().entries())
            if (entry.kind == BridgeLogEntry::Kind::inbound)
                texts << entry.text;
        return texts;
    }

    // Declared before `app`, because members are destroyed in reverse order and the application
    // was built on this store.
    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
};

TEST_F(ContentViewTest, TheFirstAppearanceAsksForTheStatusOnceAndASecondDoesNot) {
    MainWindow* window = app->openMainWindow();
    // Both spies are attached before show(), since the first appearance may be handled inside that
    // call and a later spy would miss it.
    QSignalSpy events(&window->content().runtime(), &BridgeRuntimeModel::surfaceEventEmitted);
    QSignalSpy handled(&window->content(), &ContentView::firstAppearanceHandled);
    window->show();
    // The count is looked at first because QSignalSpy::wait() sees just the emissions that come
    // after it is called; if show() had already emitted, waiting alone would time out.
    ASSERT_TRUE(handled.count() == 1 || handled.wait(otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !submitted(window).isEmpty(); }, otherProcessWait));
    EXPECT_EQ(submitted(window), QStringList{"/status"});
    // The status answer reaches the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, otherProcessWait));
    EXPECT_EQ(window->content().activeBridgeCommandToken(), "/status");

    window->hide();
    window->show();
    // Proving that nothing happens needs time to pass: a second "/status" or a second handled
    // signal gets 300 ms to turn up before the lists are compared.
    holdStill([&] { return std::pair(submitted(window), handled.count()); }, std::chrono::milliseconds(300));
    EXPECT_EQ(submitted(window), QStringList{"/status"});
    EXPECT_EQ(handled.count(), 1);
    // Default settings: no inspector, scale 1.0, the bridge left alone.
    EXPECT_FALSE(window->content().inspectorVisible());
    EXPECT_FALSE(window->content().runtime().isRunning());
    // Asks whether a scale is stored at all, not what it reads as, so merely showing a window must
    // not write one.
    EXPECT_FALSE(ShellSettings::viewScale.isSet(settings));
}

TEST_F(ContentViewTest, AWindowClosedDuringItsFirstStatusLeavesNothingRunning) {
    // The close races with lookups on other threads, so five rounds give that race several chances
    // to fall out differently.
    for (int round = 0; round < 5; ++round) {
        MainWindow* window = app->openMainWindow();
        // Turns null when the window is destroyed. After close() the raw `window` may dangle, so
        // the wait below looks at this pointer instead.
        QPointer<MainWindow> alive(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !submitted(window).isEmpty(); }, otherProcessWait));
        // Closed while "/status" still waits for its lookups; what they return later must find nothing.
        window->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, otherProcessWait));
    }
    // The lookups end, and what they return lands, on nothing.
    (void)BackgroundThreads::waitForAll(std::chrono::milliseconds(otherProcessWait));
    // Results posted to this thread by the finished lookups are delivered now, inside the test.
    // There is no expectation after this: a result that touched a destroyed window would show up
    // as a crash here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(ContentViewTest, UnderTheTestRunnerStartBridgeNeverPolls) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    // Set before the application below is built, so that any poll it made would reach the fake
    // server, where it can be counted.
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    settings.setValue(QStringLiteral("telegram.botToken"), server.token());
    (void)ShellSettings::autoStartBridge.write(settings, true);
    // A bot token, the stored auto-start setting and the command-line argument all ask for the
    // bridge, which leaves `underTestRunner` as the reason it stays off. The new application is
    // constructed before the assignment destroys the one from SetUp.
    app = std::make_unique<CorvaneApplication>(
        settings,
        CorvaneApplication::Options{.arguments = {"Corvane", "--start-bridge"}, .underTestRunner = true});
    MainWindow* window = shownWindow();
    EXPECT_FALSE(window->content().shouldStartBridgeOnLaunch());
    // Waits up to 1.5 seconds for a single getUpdates request; false means that none came in that
    // time.
    EXPECT_FALSE(server.waitForRequests("getUpdates", 1, std::chrono::milliseconds(1500)));
    EXPECT_FALSE(window->content().runtime().isRunning());
}

TEST_F(ContentViewTest, ZoomShortcutsStepTheStoredScaleInEveryWindow) {
    MainWindow* first = shownWindow();
    MainWindow* second = shownWindow();
    // Qt matches a window's shortcuts against the active window, so the window that gets the keys
    // is activated first.
    QApplication::setActiveWindow(first);
    (void)ShellSettings::viewScale.write(settings, 1.2);
    QTest::keyClick(first, Qt::Key_Plus, Qt::ControlModifier);
    // The step is 0.06, as the 1.0 to 1.06 to 1.12 run further down shows. From 1.2 it would give
    // 1.26, so the expected 1.24 is the upper bound.
    EXPECT_DOUBLE_EQ(ShellSettings::viewScale.read(settings), 1.24);
    (void)ShellSettings::viewScale.write(settings, 0.85);
    QTest::keyClick(first, Qt::Key_Minus, Qt::ControlModifier);
    // The lower bound in the same way: 0.85 less 0.06 would be 0.79, and the scale stops at 0.82.
    EXPECT_DOUBLE_EQ(ShellSettings::viewScale.read(settings), 0.82);
    QTest::keyClick(first, Qt::Key_0, Qt::ControlModifier);
    // Ctrl+0 goes straight to 1.0 from wherever the scale stands, which also gives the next steps
    // a start away from both bounds.
    EXPECT_DOUBLE_EQ(ShellSettings::viewScale.read(settings), 1.0);
    // Ctrl and "=" (the unshifted "+" key) zooms in as well.
    QTest::keyClick(first, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(ShellSettings::viewScale.read(settings), 1.06);

    // The other window's menu steps the same stored scale, once per command however many windows are
    // open; a text that is none of the three changes nothing.
    QApplication::setActiveWindow(second);
    QTest::keyClick(second, Qt::Key_Plus, Qt::ControlModifier);
    // One step on from 1.06. Had both open windows acted on the command, the scale would read
    // 1.18.
    EXPECT_DOUBLE_EQ(ShellSettings::viewScale.read(settings), 1.12);
    app->viewScaleCommands().post(QStringLiteral("bigger"));
    EXPECT_DOUBLE_EQ(ShellSettings::viewScale.read(settings), 1.12);
}

TEST_F(ContentViewTest, AboutTwiceLeavesOneAboutWindow) {
    MainWindow* window = shownWindow();
    // Looked up by object name, so the test does not depend on the menu's wording or language.
    QAction* about = window->findChild<QAction*>(QStringLiteral("aboutAction"));
    ASSERT_TRUE(about);
    about->trigger();
    AboutWindow* first = app->aboutWindow();
    ASSERT_TRUE(first);
    about->trigger();
    EXPECT_EQ(app->aboutWindow(), first);
    int aboutWindows = 0;
    // Goes over the application's top-level widgets rather than asking `app`, so a second About
    // window that the application did not keep track of would be counted too. Each visible one
    // adds true, that is 1.
    for (QWidget* widget : QApplication::topLevelWidgets())
        aboutWindows += qobject_cast<AboutWindow*>(widget) != nullptr && widget->isVisible();
    EXPECT_EQ(aboutWindows, 1);
}

// Every entry of the window's menus reads in the user's language, the application's own among them.
TEST_F(ContentViewTest, EveryMenuEntryIsTheTextOfItsKey) {
    MainWindow* window = shownWindow();
    const std::pair<const char*, const char*> entries[] = {
        {"aboutAction", "about.menu"},
        {"settingsAction", "settings.menu"},
        {"newWindowAction", "menu.newWindow"},
        {"quitAction", "menu.quit"},
    };
    // The object name finds the action and the key finds its text. Both are printed with a failure
    // where they help, since one loop covers four entries.
    for (const auto& [name, key] : entries) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_TRUE(action) << name;
        EXPECT_EQ(action->text(), localizedText(QString::fromLatin1(key))) << name;
        // A lookup that handed back the key itself for a missing text could satisfy the comparison
        // above, so the text must also differ from the key.
        EXPECT_NE(action->text(), QString::fromLatin1(key)) << name << " has no text in the table";
    }
}

TEST_F(ContentViewTest, TheStoredInspectorShowsClampedAndADragPreviewsThenStores) {
    (void)ShellSettings::inspectorVisible.write(settings, true);
    (void)ShellSettings::inspectorWidth.write(settings, 600);
    // Opened after both settings are written, so the inspector is there from the start and not
    // switched on later.
    MainWindow* window = shownWindow();
    // Room for the widest inspector beside the conversation and the sidebar.
    window->resize(1400, 700);
    // The window system may apply a resize later, and the column widths are settled only after the
    // layout has run, so both are waited for before anything is measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1400; }, otherProcessWait));
    ASSERT_TRUE(waitForLaidOut(window));
    ContentView& content = window->content();
    ASSERT_TRUE(content.inspectorVisible());
    QWidget* inspector = content.findChild<QWidget*>(QStringLiteral("inspectorColumn"));
    ASSERT_TRUE(inspector);
    // The stored 600 is over the limit and is shown as 520; a window 1400 wide leaves room for
    // that, so the figure comes from the clamp and not from a lack of space.
    EXPECT_EQ(inspector->width(), 520);

    (void)ShellSettings::inspectorWidth.write(settings, 340);
    // The drag starts from the 340 just stored, well below the limit, so that the 100 pixels added
    // to it are not cut short.
    auto* handle = content.findChild<InspectorResizeHandle*>();
    ASSERT_TRUE(handle);
    const QPoint start(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // Built by hand so that it reports the left button as held: a move has no button of its own
    // (NoButton), and the held ones go in the argument after it. The position is 100 pixels left
    // of the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(start.x() - 100, start.y()),
                     handle->mapToGlobal(QPointF(start.x() - 100, start.y())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    // Dragging left widens the inspector: 340 plus 100 gives 440.
    EXPECT_EQ(content.inspectorResizePreviewWidth(), 440);
    QWidget* preview = content.findChild<QWidget*>(QStringLiteral("inspectorResizePreview"));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    // The inspector does not follow the drag while it lasts.
    EXPECT_DOUBLE_EQ(ShellSettings::inspectorWidth.read(settings), 340);
    // Releasing at the same offset as the move makes the stored width equal the last preview, 440.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(start.x() - 100, start.y()));
    EXPECT_DOUBLE_EQ(ShellSettings::inspectorWidth.read(settings), 440);
    EXPECT_FALSE(preview->isVisible());
    // The preview width is an optional, empty again once no drag is under way.
    EXPECT_FALSE(content.inspectorResizePreviewWidth());
    EXPECT_EQ(inspector->width(), 440);
}

TEST_F(ContentViewTest, ATerminalLaunchShowsTheInspectorOnItsTerminalTabWhichRunsTheRequest) {
    MainWindow* window = shownWindow();
    ContentView& content = window->content();
    // Taken before the launch, to be compared once the inspector has appeared.
    const int width = window->width();
    const CustomScriptTerminalLaunchRequest request{QUuid::createUuid(), "Build", "sleep 30", "/tmp"};
    // Emitting the runtime's signal directly exercises the window's side of a launch without going
    // through whatever would ask for one. The checks that follow need no wait, so the window has
    // to react within the emit.
    emit content.runtime().customScriptTerminalLaunchRequested(request);
    EXPECT_TRUE(content.inspectorVisible());
    EXPECT_TRUE(ShellSettings::inspectorVisible.read(settings));
    EXPECT_EQ(ShellSettings::inspectorSelectedTab.read(settings), "terminal");
    EXPECT_EQ(window->width(), width); // this road does not widen the window
    // The shown inspector takes the request at once into a tab of its own, which runs the command.
    ASSERT_TRUE(content.inspector());
    EXPECT_EQ(content.inspector()->model().selectedTab(), BridgeInspectorTab::terminal);
    // An empty list shows that the request was handed to the terminal and is not still queued for
    // an inspector to come.
    EXPECT_TRUE(content.pendingTerminalLaunchRequests().isEmpty());
    // Two tabs: the one the terminal has anyway, and the request's own, which must also be the
    // selected one.
    ASSERT_EQ(content.terminalController().tabs().size(), 2);
    const auto tab = content.terminalController().selectedTab();
    EXPECT_EQ(tab->title, "Build");
    EXPECT_TRUE(tab->closesWhenStopped);
    // The process starts on its own time, so this is waited for; "sleep 30" keeps it alive long
    // enough for the checks after the inspector is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab->session->isRunning(); }, otherProcessWait));
    EXPECT_EQ(tab->session->workingDirectory(), "/tmp");

    // Hiding it is stored too, and the pane goes with its state; the script keeps running.
    content.setInspectorVisible(false);
    EXPECT_FALSE(ShellSettings::inspectorVisible.read(settings));
    EXPECT_FALSE(content.inspector());
    // The session belongs to a tab of the terminal controller, not to the inspector pane, so it
    // survives although inspector() is null by now.
    EXPECT_TRUE(tab->session->isRunning());
}

// Another project stops every shell of the terminal. Where one runs a command, the user is asked first:
// Cancel keeps the project and the command running, "Stop and switch" goes on; an idle shell stops
// without a question, as before.
TEST_F(ContentViewTest, SwitchingProjectsAsksBeforeStoppingAShellThatRunsACommand) {
    // Opened but not shown until the first project is selected and the terminal tab stored, so the
    // shell starts under that project and a later switch has something to stop.
    MainWindow* window = app->openMainWindow();
    RemoteProjectStore& projects = window->content().runtime().projectStore();
    const QList<RemoteProject> added = addProjects(projects, env.root(), {"first", "second"});
    ASSERT_EQ(added.size(), 2);
    projects.selectProject(added[0].id, "test");
    (void)ShellSettings::inspectorSelectedTab.write(settings, QStringLiteral("terminal"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
    ContentView& content = window->content();
    content.setInspectorVisible(true);
    // A screen reader names the columns it moves between.
    ASSERT_TRUE(content.inspector());
    EXPECT_EQ(content.inspector()->accessibleName(), "Inspector");
    EXPECT_EQ(content.sidebar().accessibleName(), "Sidebar");
    // Gives a null id when no project is selected, which equals neither project's id, so a lost
    // selection fails the comparisons below.
    const auto selectedID = [&] {
        const auto selected = content.runtime().windowFront().selectedProject();
        return selected ? selected->id : QUuid();
    };
    // Clicks the project's row in the sidebar, as a user would, so the question is reached by the
    // same road as in use. The row is found by the project's id and not by its name.
    const auto clickCard = [&](const RemoteProject& project) {
        QWidget* line =
            content.sidebar().findChild<QWidget*>(QStringLiteral("project:") + project.idString());
        ASSERT_TRUE(line);
        auto* card = line->findChild<QAbstractButton*>(QStringLiteral("projectRow"));
        ASSERT_TRUE(card);
        QTest::mouseClick(card, Qt::LeftButton);
    };
    // Kept across the switch, because the controller's selected tab will then be another one while
    // this session still has to be checked.
    BridgeTerminalTabPointer tab = content.terminalController().selectedTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->session->isRunning(); }, otherProcessWait));
    // The carriage return is what the Enter key sends to a terminal; without it the shell would
    // hold the line and run nothing.
    tab->session->sendInput("sleep 60\r");
    // A running shell is not yet a running command. Without this wait the click could find the
    // shell idle and switch with no question.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content.terminalController().tabsRunningACommand().isEmpty(); },
                                otherProcessWait));

    QString asked;
    // Arranged before the click, because the question is answered while the click is still being
    // handled: `asked` is read directly after it. Each label's text is gathered so the wording can
    // be checked once the dialog has gone.
    whenDialogIsUp(window, [&](QDialog& dialog) {
        for (auto* label : dialog.findChildren<QLabel*>())
            asked += label->text() + u'\n';
        dialog.grab().save(QDir::current().filePath(QStringLiteral("project-switch-question-light.png")));
        dialog.findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
    });
    clickCard(added[1]);
    EXPECT_TRUE(asked.contains(QStringLiteral("Stop the running command?"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("(Shell)"))) << asked.toStdString();
    // Gives a switch that was merely queued the chance to land, so the unchanged selection below
    // means that it was really called off.
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedID(), added[0].id);
    EXPECT_TRUE(tab->session->runsACommand()) << "Cancel ended the command";
    // A cancelled switch must also leave the sidebar and the window agreeing on the active
    // command.
    EXPECT_EQ(content.sidebar().activeCommandToken(), content.activeBridgeCommandToken());

    QString confirmTitle;
    const QPalette light = QApplication::palette();
    // The dialog opens under the dark palette so that its second picture shows that look; the
    // light one is put back as soon as the picture is taken, before the test goes on.
    QApplication::setPalette(darkTestPalette());
    whenDialogIsUp(window, [&](QDialog& dialog) {
        dialog.grab().save(QDir::current().filePath(QStringLiteral("project-switch-question-dark.png")));
        QApplication::setPalette(light);
        auto* confirm = dialog.findChild<QAbstractButton*>(QStringLiteral("confirmButton"));
        // Read before the click, since the dialog may be gone once the button has been pressed.
        confirmTitle = confirm->text();
        confirm->click();
    });
    clickCard(added[1]);
    EXPECT_EQ(confirmTitle, QStringLiteral("Stop and switch"));
    // The selection changes some time after the answer, and the old shell ends later still, so
    // each gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectedID() == added[1].id; }, otherProcessWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->session->isRunning(); }, otherProcessWait));

    // The new project's shell is idle: the next switch stops it unasked.
    tab = content.terminalController().selectedTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->session->isRunning(); }, otherProcessWait));
    bool askedAgain = false;
    // No dialog is expected this time, so a timer looks for one every 10 ms. If one does appear it
    // is noted and rejected, because a modal dialog left open would block the click and hang the
    // test instead of failing it.
    auto* watch = new QTimer(window);
    QObject::connect(watch, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            askedAgain = true;
            dialog->reject();
        }
    });
    watch->start(10);
    clickCard(added[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectedID() == added[0].id; }, otherProcessWait));
    // Stopped before the flag is read; the timer belongs to the window and its lambda refers to a
    // local of this test.
    watch->stop();
    EXPECT_FALSE(askedAgain);
}

TEST_F(ContentViewTest, QuitFromTheMenuClosesEveryWindowAndTearsItsRuntimeDown) {
    MainWindow* first = shownWindow();
    // Both guarded pointers are taken before quitting, so that the destruction of the objects can
    // be seen without touching them.
    QPointer<BridgeRuntimeModel> runtime(&first->content().runtime());
    QPointer<MainWindow> second(shownWindow());
    QApplication::setActiveWindow(first);
    QTest::keyClick(first, Qt::Key_Q, Qt::ControlModifier);
    // The window disappears within the key press, while its runtime and the other window are
    // destroyed on later turns of the event loop, which the next line waits for.
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime.isNull() && second.isNull(); }, otherProcessWait));
    EXPECT_TRUE(app->mainWindows().isEmpty());
}

// Another program (the terminal bridge, an agent's memory command) may hold the memory database for
// seconds. A line typed in the window meanwhile is answered from the registered CLIs as last read, and the
// read of what the other program changed waits off the window's thread: the holder lets go only once
// that thread turns after taking the line in, so a read made on it would wait out the database's busy
// time and find nothing, dropping the user's CLIs and the one they chose.
TEST_F(ContentViewTest, ALineTypedWhileAnotherProgramHoldsTheMemoryIsAnsweredFromWhatWasRead) {
    // Makes a definition with a fresh id, so the two CLIs differ by id as well as by name; the
    // lower-cased name serves as the command.
    const auto definition = [](const QString& name) {
        CustomProviderDefinition made;
        made.id = QUuid::createUuid();
        made.name = name;
        made.command = name.toLower();
        made.detectedPreset = CustomProviderPreset::printStdin;
        made.createdAt = QDateTime::currentDateTimeUtc();
        made.updatedAt = made.createdAt;
        return made;
    };
    const QString global = ProjectMemoryStore::globalMemoryProjectPath;
    const CustomProviderDefinition other = definition("Other");
    ASSERT_TRUE(ProjectMemoryStore::saveCustomProviderDefinitions(QJsonArray{other.toJson()}, global));

    MainWindow* window = app->openMainWindow();
    BridgeRuntimeModel& runtime = window->content().runtime();
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showReadyToType(*window, view));
    const auto knows = [&](const CustomProviderDefinition& wanted) {
        return runtime.customProviderStore().provider(wanted.id).has_value();
    };
    // Sets the starting point: this CLI has been read and can be chosen before the other program
    // comes in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return knows(other); }, otherProcessWait));
    runtime.selections().selectCustomProvider(other.id, true);

    // The other program registers a CLI, then holds the memory.
    const CustomProviderDefinition second = definition("Second");
    // Saved before the lock is taken, since this write needs the same database. Both definitions
    // are in the array, so the CLI already chosen is still registered when the window reads again.
    ASSERT_TRUE(ProjectMemoryStore::saveCustomProviderDefinitions(QJsonArray{other.toJson(), second.toJson()},
                                                                  global));
    HeldMemoryDatabase holder(ProjectMemoryStore::databasePath(global)->toStdString());
    ASSERT_TRUE(holder.holds());
    // Marks where the log stands, so that an earlier answer, such as the one to the first
    // "/status", is not taken for the answer to the typed line.
    const qsizetype answered = runtime.log().entries().size();
    // The lock is let go from a zero timer, which fires when the window's thread is back in its
    // event loop. The sequence is: line logged, handling returns, timer fires, database free.
    // Handling that waited for the database on this thread would keep the timer from ever firing
    // during that wait.
    QObject::connect(&runtime.log(), &BridgeLog::appended, window, [&](const BridgeLogEntry& entry) {
        if (entry.kind == BridgeLogEntry::Kind::inbound && entry.text == "/custom_provider")
            QTimer::singleShot(0, window, [&] { holder.release(); });
    });
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, "/custom_provider"));

    QString answer;
    // Looks just at entries from `answered` on and takes outbound ones; the wait ends with the
    // first look that finds one with text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto entries = runtime.log().entries();
            for (qsizetype i = answered; i < entries.size(); ++i)
                if (entries[i].kind == BridgeLogEntry::Kind::outbound)
                    answer = entries[i].text;
            return !answer.isEmpty();
        },
        otherProcessWait));
    EXPECT_TRUE(holder.released());
    EXPECT_TRUE(answer.contains("Other")) << answer.toStdString();
    EXPECT_EQ(runtime.selections().customProviderID(), other.id) << "the chosen CLI stays chosen";
    // Once the other program lets go, what it wrote is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return knows(second); }, otherProcessWait));
    EXPECT_TRUE(knows(other));
}

// A window opened while another program holds the memory has not read the registered CLIs yet: a prompt
// typed then for the CLI chosen before runs that CLI once the read lands, rather than failing on the
// list of built-in agents shown meanwhile.
TEST_F(ContentViewTest, APromptForTheChosenCLIWaitsForTheReadOfTheCLIs) {
    const QString agent = env.root() + "/agent";
    {
        // The inner block closes the file before it is used: what was written is then on disk, and
        // a script still open for writing may be refused by the system when it is run.
        QFile script(agent);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat >/dev/null\necho 'The loader is fine.'\n");
    }
    // The script is started as a program of its own, so its owner needs the execute permission
    // besides reading and writing.
    ASSERT_TRUE(QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    CustomProviderDefinition mine;
    mine.id = QUuid::createUuid();
    mine.name = QStringLiteral("Mine");
    mine.command = agent;
    mine.detectedPreset = CustomProviderPreset::printStdin;
    mine.createdAt = QDateTime::currentDateTimeUtc();
    mine.updatedAt = mine.createdAt;
    const QString global = ProjectMemoryStore::globalMemoryProjectPath;
    ASSERT_TRUE(ProjectMemoryStore::saveCustomProviderDefinitions(QJsonArray{mine.toJson()}, global));
    // Writes the choice straight into the settings, as if made earlier, because no window exists
    // yet to make it.
    ASSERT_TRUE(VocabularySettings::selectedCustomProviderID.write(settings, canonicalUuidString(mine.id)));

    // Taken after the definition is saved and before the window opens, so the window's first read
    // of the CLIs is the one held up.
    HeldMemoryDatabase holder(ProjectMemoryStore::databasePath(global)->toStdString());
    ASSERT_TRUE(holder.holds());
    MainWindow* window = app->openMainWindow();
    BridgeRuntimeModel& runtime = window->content().runtime();
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showReadyToType(*window, view));
    // Checks the premise: had the CLI been read already, the prompt would have nothing to wait for
    // and the test would pass without showing anything.
    ASSERT_FALSE(runtime.customProviderStore().provider(mine.id).has_value()) << "read before the prompt";
    const QString prompt = QStringLiteral("please look at the loader");
    // Releases the database once the prompt has been taken in and the thread has turned, so the
    // read can land only after the prompt is already waiting.
    QObject::connect(&runtime.log(), &BridgeLog::appended, window, [&](const BridgeLogEntry& entry) {
        if (entry.kind == BridgeLogEntry::Kind::inbound && entry.text == prompt)
            QTimer::singleShot(0, window, [&] { holder.release(); });
    });
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, prompt));

    // Turns the text into a quoted JavaScript string by way of JSON. The text is wrapped in an
    // array, giving ["Provider not found."], and mid(1) and chopped(1) cut off the two brackets,
    // so quotes or backslashes in it stay escaped.
    const auto pageSays = [&](const char* text) {
        return evaluateInPage(*view,
                              QStringLiteral("document.body.innerText.includes(%1)")
                                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromUtf8(text)})
                                                             .toJson(QJsonDocument::Compact))
                                           .mid(1)
                                           .chopped(1)))
            .toBool();
    };
    // The script prints this sentence once it has read its input to the end, so seeing it in the
    // page proves that the chosen CLI ran and its answer came back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageSays("The loader is fine."); }, otherProcessWait));
    EXPECT_TRUE(holder.released());
    EXPECT_FALSE(pageSays("Provider not found."));
    EXPECT_EQ(runtime.selections().customProviderID(), mine.id) << "the chosen CLI stays chosen";
}

// A window opened while another program holds the memory cannot read the registered CLIs: a prompt for
// the CLI chosen before is refused, and the refusal stays as the prompt's answer, in the CLI's name,
// rather than passing as a notice that leaves the prompt unanswered.
TEST_F(ContentViewTest, APromptRefusedBecauseTheMemoryIsHeldIsAnsweredInTheChosenCLIsName) {
    // The command need not exist, as the prompt is expected to be refused before anything is run.
    CustomProviderDefinition mine;
    mine.id = QUuid::createUuid();
    mine.name = QStringLiteral("Mine");
    mine.command = QStringLiteral("mine-cli");
    mine.detectedPreset = CustomProviderPreset::printStdin;
    mine.createdAt = QDateTime::currentDateTimeUtc();
    mine.updatedAt = mine.createdAt;
    const QString global = ProjectMemoryStore::globalMemoryProjectPath;
    ASSERT_TRUE(ProjectMemoryStore::saveCustomProviderDefinitions(QJsonArray{mine.toJson()}, global));
    {
        // Chosen in an earlier window, while the memory was free.
        MainWindow* earlier = app->openMainWindow();
        BridgeRuntimeModel& runtime = earlier->content().runtime();
        // A CLI can be chosen here once this window has read it, so the selection waits for that
        // read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return runtime.customProviderStore().provider(mine.id).has_value(); }, otherProcessWait));
        ASSERT_TRUE(runtime.selections().selectCustomProvider(mine.id, true));
        // Deleted at once, so no earlier window is left with the CLIs already read; the choice
        // carries over to the next window through the shared settings.
        delete earlier;
    }

    // Unlike in the tests before, nothing releases this lock while the prompt is handled, so the
    // read of the CLIs has to fail rather than merely come late.
    HeldMemoryDatabase holder(ProjectMemoryStore::databasePath(global)->toStdString());
    ASSERT_TRUE(holder.holds());
    MainWindow* window = app->openMainWindow();
    BridgeRuntimeModel& runtime = window->content().runtime();
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showReadyToType(*window, view));
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, "please look at the loader"));

    const BridgeConversationController& conversation = window->content().conversation();
    // Searches the conversation's entries, not its notices, and returns a copy, so the result
    // stays valid if the conversation changes afterwards.
    const auto refusal = [&]() -> std::optional<BridgeConversationEntry> {
        for (const BridgeConversationEntry& entry : conversation.entries())
            if (entry.text.contains("could not be read"))
                return entry;
        return std::nullopt;
    };
    // Three times the usual wait, since the refusal can come only after the read has given up on
    // the held database.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusal().has_value(); }, 3 * otherProcessWait))
        << "no answer row; notices: " << conversation.transientNotifications().size();
    // Only the beginning is compared: after the colon comes the cause of the failed read, whose
    // wording is left open here.
    EXPECT_TRUE(refusal()->text.startsWith(
        "The registered CLIs could not be read, so the chosen CLI, Mine, was not run: "))
        << refusal()->text.toStdString();
    EXPECT_EQ(refusal()->agentName, "Mine");
    // The refusal belongs in the conversation alone; the same text among the passing notices would
    // tell the user twice.
    for (const auto& notice : conversation.transientNotifications())
        EXPECT_FALSE(notice.text.contains("could not be read")) << "told twice";
    EXPECT_EQ(runtime.selections().customProviderID(), mine.id) << "the chosen CLI stays chosen";
}

TEST_F(ContentViewTest, EveryWindowRunsABridgeOfItsOwnButOnlyOnePollsABot) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    settings.setValue(QStringLiteral("telegram.botToken"), server.token());
    settings.setValue(QStringLiteral("telegram.lastUpdateID"), 1);
    MainWindow* first = shownWindow();
    MainWindow* second = shownWindow();
    BridgeRuntimeModel& one = first->content().runtime();
    BridgeRuntimeModel& other = second->content().runtime();
    // Makes sure that the two starts below act on separate runtimes and do not start the same one
    // twice.
    ASSERT_NE(&one, &other);
    one.startBridge();
    // The second bridge starts only after the first one's poll has reached the server. Started
    // together, either could become the one that polls, and the notice might land in the other
    // log.
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    other.startBridge();
    // The second runtime reports in its own log that it holds back, and that entry is what the
    // wait looks for.
    const auto waits = [&] {
        for (const BridgeLogEntry& entry : other.log().entries())
            if (entry.text.startsWith(QLatin1String("Another Corvane process is polling this bot.")))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(waits, otherProcessWait));
    // Every poll the fake saw came from the first window's runtime: one long poll at a time.
    holdStill([&] { return server.pendingPollCount(); }, std::chrono::milliseconds(500));
    // At most one and not exactly one: between the end of one long poll and the start of the next
    // there may be none pending.
    EXPECT_LE(server.pendingPollCount(), 1);
}

} // namespace
} // namespace corvane::test
