// The window's keys and the places the keyboard goes, as a person meets them on a real X server with a
// window manager: the project picked in the sidebar, the settings window and its closing keys, and the
// sidebar's project cards on a small screen. The screenshots stay in the build folder.
#include "Diff/FileEditorPopover.h"
#include "Inspector/InspectorSettings.h"
#include "Kit/CorvaneCommandRow.h"
#include "Kit/ElidedLabel.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/InspectorGeometry.h"
#include "Shell/SettingsWindow.h"
#include "Shell/ShellSettings.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/OnScreenLook.h"
#include "Support/WidgetWaits.h"
#include "Support/WindowManagerOnDisplay.h"
#include "Support/XInput.h"
#include "WindowOnScreenFixture.h"
#include "WindowPage.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QWindow>

namespace corvane::test {
namespace {

class WindowKeysOnScreenTest : public WindowOnScreenFixture {
protected:
    void SetUp() override {
        WindowOnScreenFixture::SetUp();
        if (IsSkipped())
            return;
        if (WindowManagerOnDisplay::program().isEmpty())
            GTEST_SKIP() << "no window manager: openbox was not found when the build was configured";
        ASSERT_TRUE(x.isReady()) << "no X display or XTest";
    }

    void startWindowManager(const QMargins& reserved = {}) {
        std::string reason;
        ASSERT_TRUE(windowManager.start(x, reason, reserved)) << reason;
    }

    MainWindow* openWindow(bool dark) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        return app->openMainWindow();
    }

    // Ctrl+, typed into the main window: the settings window it opens, once that has the keyboard.
    QPointer<SettingsWindow> openSettingsByKey() {
        x.pressKeys({XInput::controlKey, 0x2c /* comma */}, x.findWindow("Corvane"));
        QPointer<SettingsWindow> settingsWindow;
        const bool opened = QTest::qWaitFor(
            [&] {
                settingsWindow = app->settingsWindow();
                return settingsWindow && QApplication::activeWindow() == settingsWindow.data();
            },
            otherProcessWait);
        return opened ? settingsWindow : nullptr;
    }

    XInput x;
    WindowManagerOnDisplay windowManager;
};

// A project picked in the sidebar is the one the user writes to next: the keyboard goes to the composer,
// and the letters typed then land there. So it does when the card clicked is the project already picked,
// with the keyboard elsewhere before the click.
TEST_F(WindowKeysOnScreenTest, APickedProjectGivesTheKeyboardToTheComposer) {
    startWindowManager();
    MainWindow* window = openWindow(false);
    RemoteProjectStore& projects = window->content().runtime().projectStore();
    const QList<RemoteProject> added = addProjects(projects, env.root(), {"first", "second"});
    ASSERT_EQ(added.size(), 2);
    projects.selectProject(added[0].id, QStringLiteral("test"));
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, otherProcessWait));

    const auto composerHasTheKeyboard = [&] {
        return evaluateInPage(*view, "document.activeElement && document.activeElement.id").toString() ==
                   QStringLiteral("input") &&
               view->isAncestorOf(QApplication::focusWidget());
    };
    const struct {
        const char* what;
        int picked;
    } cases[] = {{"another project", 1}, {"the project already picked", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RemoteProject& project = added[c.picked];
        // The keyboard elsewhere: in the sidebar.
        window->content().sidebar().setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !composerHasTheKeyboard(); }, otherProcessWait));
        evaluateInPage(*view, "document.getElementById('input').value = ''");
        const qsizetype answersBefore = window->content().runtime().log().entries().size();
        // The card's row as the sidebar shows it now: an answer draws the column anew.
        const auto currentRow = [&]() -> QWidget* {
            auto* line = window->content().sidebar().findChild<QWidget*>(QStringLiteral("project:") +
                                                                         project.idString());
            return line && line->isVisible() ? line->findChild<QWidget*>(QStringLiteral("projectRow"))
                                             : nullptr;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return currentRow(); }, otherProcessWait));
        QWidget* row = currentRow();
        // From outside the row, as a hand comes to it.
        const QPoint outside = row->mapToGlobal(QPoint(row->width() / 2, -20));
        x.movePointer(outside);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == outside; }, otherProcessWait));
        x.movePointer(row->mapToGlobal(row->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // A row drawn anew under a still pointer is under it without hearing so.
                QWidget* now = currentRow();
                QWidget* under = QApplication::widgetAt(QCursor::pos());
                return now && under && (now == under || now->isAncestorOf(under));
            },
            otherProcessWait));
        x.clickLeftButton();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto selected = window->content().runtime().windowFront().selectedProject();
                return selected && selected->id == project.id &&
                       window->content().runtime().log().entries().size() > answersBefore;
            },
            otherProcessWait))
            << "the click picked no project";
        EXPECT_TRUE(QTest::qWaitFor(composerHasTheKeyboard, otherProcessWait))
            << "the keyboard stayed with "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "nothing");
        for (const char letter : QByteArray("hello"))
            x.pressKeys({static_cast<unsigned long>(letter)});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return evaluateInPage(*view, "document.getElementById('input').value").toString() == "hello";
            },
            otherProcessWait))
            << evaluateInPage(*view, "document.getElementById('input').value").toString().toStdString();
    }
    waitForFirstAnswer(window);
}

// Opened with Ctrl+, on a screen whose available area is 1000 pixels tall (a panel takes the rest), the
// settings window stands whole inside it, frame and title bar included, with the keyboard in its first
// field; Escape closes it, and Ctrl+W closes it opened again. Light and dark, pictured.
TEST_F(WindowKeysOnScreenTest, TheSettingsWindowFitsTheScreenStartsInItsFirstFieldAndClosesFromTheKeyboard) {
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    // The display is 900 pixels tall under the test runner: the area is as tall as it lets it be.
    const int panel = std::max(0, display.height() - 1000);
    startWindowManager(QMargins(0, panel, 0, 0));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        MainWindow* window = openWindow(dark);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, otherProcessWait));
        for (const unsigned long closeKey : {XInput::escapeKey, 0x77ul /* w, with Ctrl */}) {
            const QPointer<SettingsWindow> settingsWindow = openSettingsByKey();
            ASSERT_TRUE(settingsWindow) << "Ctrl+, opened no settings window that has the keyboard";
            std::optional<QRect> frame;
            (void)QTest::qWaitFor(
                [&] {
                    frame = x.frameOf(settingsWindow->winId());
                    return frame && frame->size() != settingsWindow->size() && area.contains(*frame);
                },
                otherProcessWait);
            ASSERT_TRUE(frame);
            EXPECT_TRUE(area.contains(*frame)) << described(*frame) << " in " << described(area);
            EXPECT_EQ(QApplication::focusWidget(), settingsWindow->findChild<QLineEdit*>("telegramBotToken"))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                : "no field");
            if (closeKey == XInput::escapeKey) {
                EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QDir::current().filePath(
                    QStringLiteral("settings-window-%1.png").arg(dark ? "dark" : "light"))));
                x.pressKeys({XInput::escapeKey});
            } else {
                x.pressKeys({XInput::controlKey, closeKey});
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return !settingsWindow || !settingsWindow->isVisible(); },
                                        otherProcessWait))
                << (closeKey == XInput::escapeKey ? "Escape" : "Ctrl+W") << " left the settings window open";
        }
        waitForFirstAnswer(window);
        app.reset();
    }
}

// Whatever the screen's available area (the whole display, one below a panel that leaves it shorter than
// the window's usual frame, one narrower and shorter than that, 800 x 600), the settings window opened with
// Ctrl+, stands whole inside it, frame and title bar included, once the window manager has placed it and
// for as long as it stays open. Light and dark by turns, pictured.
TEST_F(WindowKeysOnScreenTest, TheSettingsWindowStandsInsideEveryAvailableArea) {
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    const struct {
        const char* name;
        QMargins reserved;
    } cases[] = {
        {"whole display", {}},
        {"below a panel, shorter than the window", QMargins(0, display.height() - 700, 0, 0)},
        {"1024 x 600 below a panel", QMargins(0, 40, display.width() - 1024, display.height() - 640)},
        {"800 x 600", QMargins(0, 0, display.width() - 800, display.height() - 600)},
    };
    bool dark = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = std::make_unique<WindowManagerOnDisplay>();
        std::string reason;
        ASSERT_TRUE(manager->start(x, reason, c.reserved)) << reason;
        const QRect area = display.marginsRemoved(c.reserved);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QGuiApplication::primaryScreen()->availableGeometry() == area; }, otherProcessWait))
            << described(QGuiApplication::primaryScreen()->availableGeometry());
        MainWindow* window = openWindow(dark);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, otherProcessWait));
        const QPointer<SettingsWindow> settingsWindow = openSettingsByKey();
        ASSERT_TRUE(settingsWindow) << "Ctrl+, opened no settings window that has the keyboard";
        // Framed and placed: the frame stands still for a moment.
        std::optional<QRect> frame;
        QElapsedTimer still;
        still.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto now = x.frameOf(settingsWindow->winId());
                if (now != frame)
                    still.restart();
                frame = now;
                return frame && frame->size() != settingsWindow->size() && still.elapsed() >= 500;
            },
            otherProcessWait));
        EXPECT_TRUE(area.contains(*frame)) << described(*frame) << " in " << described(area);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir::current().filePath(QStringLiteral("settings-window-in-%1x%2-%3.png")
                                         .arg(area.width())
                                         .arg(area.height())
                                         .arg(dark ? "dark" : "light"))));
        x.pressKeys({XInput::escapeKey});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !settingsWindow || !settingsWindow->isVisible(); },
                                    otherProcessWait));
        waitForFirstAnswer(window);
        app.reset();
        dark = !dark;
    }
}

// At 800 x 600 the three columns do not fit: the conversation keeps a readable width and the inspector
// gives way. A stored inspector stays folded away at first; the toolbar's button shows it in a column of
// its own while the sidebar gives way, the conversation beside it in sight and readable; folded again, the
// sidebar comes back with its texts at their width.
TEST_F(WindowKeysOnScreenTest, OnAnEightHundredBySixHundredScreenTheConversationKeepsItsWidth) {
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    startWindowManager(QMargins(0, 0, display.width() - 800, display.height() - 600));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::primaryScreen()->availableGeometry() == QRect(0, 0, 800, 600); },
        otherProcessWait));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
        MainWindow* window = openWindow(dark);
        BridgeWebView* page = nullptr;
        ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, page));
        waitForFirstAnswer(window);
        ASSERT_TRUE(waitForSteadyLook(window));
        ContentView& content = window->content();
        EXPECT_LE(window->frameGeometry().right(), 800);
        EXPECT_FALSE(content.inspectorVisible()) << "the stored inspector took the conversation's room";
        EXPECT_GE(page->width(), int(InspectorGeometry::readableConversationWidth));

        auto* toggle = content.findChild<QToolButton*>(QStringLiteral("inspectorToggle"));
        ASSERT_TRUE(toggle);
        const QImage before = window->screen()->grabWindow(0).toImage();
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_TRUE(content.inspectorVisible());
        EXPECT_FALSE(content.inspectorOverConversation());
        EXPECT_FALSE(content.sidebar().isVisible()) << "the sidebar did not give way";
        auto* group = content.findChild<QWidget*>(QStringLiteral("inspectorGroup"));
        ASSERT_TRUE(group && group->isVisible());
        ASSERT_TRUE(waitForSteadyLook(window));
        // At the window's trailing edge, beside the conversation, which keeps a readable width in sight.
        const QRect onScreen(group->mapToGlobal(QPoint(0, 0)), group->size());
        const QRect pageOnScreen(page->mapToGlobal(QPoint(0, 0)), page->size());
        EXPECT_EQ(onScreen.right(), window->mapToGlobal(QPoint(window->width() - 1, 0)).x());
        EXPECT_GE(onScreen.width(), int(InspectorGeometry::minimumWidth));
        EXPECT_LE(pageOnScreen.right(), onScreen.left()) << "the inspector lies over the conversation";
        EXPECT_GE(pageOnScreen.width(), int(InspectorGeometry::readableConversationWidth));
        // On the screen, not under the page: the inspector's part of the screen changed.
        QImage after;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                after = window->screen()->grabWindow(0).toImage();
                return after.copy(onScreen) != before.copy(onScreen);
            },
            otherProcessWait));
        after.save(QDir::current().filePath(
            QStringLiteral("window-800x600-inspector-shown-%1.png").arg(dark ? "dark" : "light")));
        // The button folds it away again; the sidebar is back.
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(content.inspectorVisible());
        EXPECT_FALSE(group->isVisible());
        EXPECT_TRUE(content.sidebar().isVisible());
        ASSERT_TRUE(waitForSteadyLook(window));
        for (auto* label : content.sidebar().findChildren<ElidedLabel*>()) {
            if (!label->isVisible())
                continue;
            for (const QString& line : label->visibleLines())
                EXPECT_GE(line.size(), std::min<qsizetype>(4, label->text().size()))
                    << "\"" << line.toStdString() << "\" of \"" << label->text().toStdString() << "\"";
        }
        // Shown over the conversation once more, the window closes with it.
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_TRUE(group->isVisible());
        QPointer<MainWindow> closing(window);
        window->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, otherProcessWait));
        app.reset();
    }
}

// At 800 x 600, where the sidebar is narrow, each project's card shows the project's name first, then its
// path on one line cut in its middle, so that projects of the same folder are told apart (the cards showed
// "/" alone). A long name reads over a few lines, cut with "…" at its end, and the pointer on its card
// shows it whole in a tooltip; light and dark, pictured.
TEST_F(WindowKeysOnScreenTest, OnAnEightHundredBySixHundredScreenEachProjectCardShowsItsNameAndPath) {
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    startWindowManager(QMargins(0, 0, display.width() - 800, display.height() - 600));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::primaryScreen()->availableGeometry() == QRect(0, 0, 800, 600); },
        otherProcessWait));
    const char* longName = "billing-reconciliation-and-ledger-export-for-every-region";
    for (const auto& [inspector, dark] :
         {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
        SCOPED_TRACE(std::string(dark ? "dark" : "light") + (inspector ? ", inspector shown" : ""));
        ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, inspector));
        MainWindow* window = openWindow(dark);
        RemoteProjectStore& projects = window->content().runtime().projectStore();
        const QString root = env.root() + QStringLiteral("/work/clients/acme/services");
        for (const char* name : {"billing-service", "billing-worker", longName}) {
            if (std::any_of(projects.projects().begin(), projects.projects().end(),
                            [&](const RemoteProject& p) { return p.name == QLatin1String(name); }))
                continue;
            ASSERT_TRUE(QDir().mkpath(root + u'/' + QString::fromLatin1(name)));
            ASSERT_TRUE(
                projects.addProject(root + u'/' + QString::fromLatin1(name), QString::fromLatin1(name))
                    .has_value());
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        // A tooltip shows over the window that has the keyboard.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, otherProcessWait));
        QList<CorvaneCommandRow*> cards;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                cards.clear();
                for (auto* row : window->content().sidebar().findChildren<QWidget*>("projectRow"))
                    if (auto* card = row->findChild<CorvaneCommandRow*>(); card && card->isVisible())
                        cards.append(card);
                return cards.size() == 3;
            },
            otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(window));
        EXPECT_TRUE(window->grab().save(
            QDir::current().filePath(QStringLiteral("sidebar-800x600-%1%2.png")
                                         .arg(dark ? "dark" : "light", inspector ? "-inspector" : ""))));
        // Every text of the sidebar reads in words: none stands one glyph to a line.
        for (auto* label : window->content().sidebar().findChildren<ElidedLabel*>()) {
            if (!label->isVisible())
                continue;
            for (const QString& line : label->visibleLines())
                EXPECT_GE(line.size(), std::min<qsizetype>(4, label->text().size()))
                    << "\"" << line.toStdString() << "\" of \"" << label->text().toStdString() << "\", "
                    << label->width() << " wide";
        }
        QSet<QString> shown;
        for (CorvaneCommandRow* card : cards) {
            const QString name = card->titleLabel()->text();
            SCOPED_TRACE(name.toStdString());
            const QStringList title = card->titleLabel()->visibleLines();
            ASSERT_FALSE(title.isEmpty());
            EXPECT_TRUE(title.first().startsWith(QStringLiteral("billing-"))) << "the name does not lead";
            if (name == QLatin1String(longName)) {
                // Read in order over its lines, cut at its end, and enough of it to tell it by.
                QString read = title.join(QString());
                EXPECT_TRUE(read.endsWith(QChar(0x2026))) << read.toStdString();
                read.chop(1);
                EXPECT_TRUE(name.startsWith(read)) << read.toStdString();
                EXPECT_GE(read.size(), 24) << read.toStdString();
                for (const QString& line : title)
                    EXPECT_LE(card->titleLabel()->fontMetrics().horizontalAdvance(line),
                              card->titleLabel()->width())
                        << "cut at the label's edge: " << line.toStdString();
                const auto tipText = [] {
                    QTextDocument tip;
                    tip.setHtml(QToolTip::text());
                    return tip.toPlainText();
                };
                // What the widget under the pointer on the name shows when the pointer rests there.
                const QPoint onName = card->titleLabel()->mapToGlobal(card->titleLabel()->rect().center());
                x.movePointer(onName);
                ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == onName; }, otherProcessWait));
                QWidget* under = QApplication::widgetAt(onName);
                ASSERT_TRUE(under);
                QHelpEvent rest(QEvent::ToolTip, under->mapFromGlobal(onName), onName);
                QApplication::sendEvent(under, &rest);
                EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && tipText() == name; },
                                            otherProcessWait))
                    << "the whole name in no tooltip: " << tipText().toStdString();
                QToolTip::hideText();
            } else {
                EXPECT_EQ(title.join(QString()).toStdString(), name.toStdString()) << "a short name is cut";
            }
            // The path on one line, its start and its end kept: the end tells these two apart.
            const QStringList path = card->subtitleLabel()->visibleLines();
            ASSERT_EQ(path.size(), 1);
            EXPECT_TRUE(path.first().startsWith(u'/') && path.first().endsWith(name.right(6)))
                << path.first().toStdString();
            shown.insert(title.first() + u'|' + path.first());
        }
        EXPECT_EQ(shown.size(), 3) << "two cards read the same";
        waitForFirstAnswer(window);
        app.reset();
    }
}

// A file opened from the files tab in the window's own editor, the pointer's click in its text: Escape
// closes the editor; with an edit typed first it asks Save / Don't Save / Cancel, Cancel keeps the editor
// and the edit, and Don't Save closes it leaving the file as it was.
TEST_F(WindowKeysOnScreenTest, EscapeInTheFileEditorsTextClosesItAskingFirstAboutAnEdit) {
    startWindowManager();
    const QString folder = env.root() + QStringLiteral("/project");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("first line\n") > 0);
    notes.close();
    ASSERT_TRUE(ShellSettings::inspectorVisible.write(settings, true));
    ASSERT_TRUE(InspectorSettings::selectedTab.write(settings, QStringLiteral("files")));
    MainWindow* window = openWindow(false);
    RemoteProjectStore& projects = window->content().runtime().projectStore();
    const auto project = projects.addProject(folder, QStringLiteral("project"));
    ASSERT_TRUE(project.has_value());
    projects.selectProject(project->id, QStringLiteral("test"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, otherProcessWait));
    const auto editorWindow = [&]() -> QWidget* {
        for (auto* editor : window->findChildren<FileEditorPopover*>())
            if (editor->window()->isVisible())
                return editor->window();
        return nullptr;
    };
    const auto rowOf = [&](QTreeWidget*& tree) -> QRect {
        tree = window->findChild<QTreeWidget*>(QStringLiteral("fileTree"));
        if (!tree || !tree->isVisible())
            return {};
        const auto found = tree->findItems(QStringLiteral("notes.txt"), Qt::MatchExactly);
        return found.isEmpty() ? QRect() : tree->visualItemRect(found.first());
    };
    // The file opened with the pointer, the text then clicked: the keyboard is in the text.
    const auto openTheFile = [&]() -> QPlainTextEdit* {
        QTreeWidget* tree = nullptr;
        QRect row;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(row = rowOf(tree)).isEmpty(); }, otherProcessWait));
        if (row.isEmpty())
            return nullptr;
        x.movePointer(tree->viewport()->mapToGlobal(row.center()));
        x.clickLeftButton();
        QPlainTextEdit* text = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QWidget* shown = editorWindow();
                text = shown ? shown->findChild<QPlainTextEdit*>() : nullptr;
                return text && text->isVisible() && QApplication::activeWindow() == shown;
            },
            otherProcessWait))
            << "the editor did not open with the keyboard";
        if (!text)
            return nullptr;
        x.movePointer(text->viewport()->mapToGlobal(text->viewport()->rect().center()));
        x.clickLeftButton();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == text; }, otherProcessWait))
            << "the text did not take the keyboard";
        return text;
    };

    QPlainTextEdit* text = openTheFile();
    ASSERT_TRUE(text);
    x.pressKeys({XInput::escapeKey});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editorWindow(); }, otherProcessWait))
        << "Escape left the editor open";

    text = openTheFile();
    ASSERT_TRUE(text);
    x.pressKeys({0x78 /* x */});
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->toPlainText().contains(u'x'); }, otherProcessWait));
    const auto question = [&]() -> QWidget* {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("unsavedChangesAlert") && top->isVisible())
                return top;
        return nullptr;
    };
    // Escape, then the question's `button` clicked with the pointer once it shows. The question waits in
    // an event loop of its own, under whatever the test waits in: the answer comes from a timer there. The
    // click waits until the question is on the screen and aims where the question stands: while the window
    // manager still moves a new window, the position Qt maps a child's point through can be one the window
    // has left. It is made again while the question stays, or the question's own loop would wait for ever.
    const auto escapeAndAnswer = [&](const char* button) {
        bool asked = false;
        QElapsedTimer sinceClick;
        QTimer answering;
        answering.setInterval(20);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            QWidget* shown = question();
            auto* choice = shown ? shown->findChild<QPushButton*>(QString::fromLatin1(button)) : nullptr;
            if (!choice || !choice->isVisible() || !shown->windowHandle() ||
                !shown->windowHandle()->isExposed())
                return;
            if (sinceClick.isValid() && sinceClick.elapsed() < 1000)
                return;
            asked = true;
            sinceClick.start();
            x.movePointer(shown->pos() + choice->mapTo(shown, choice->rect().center()));
            x.clickLeftButton();
        });
        answering.start();
        x.pressKeys({XInput::escapeKey});
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked && !question(); }, otherProcessWait))
            << (asked ? "the question stayed" : "Escape after an edit asked nothing");
    };
    escapeAndAnswer("alertCancelButton");
    ASSERT_TRUE(editorWindow()) << "Cancel closed the editor";
    EXPECT_TRUE(text->toPlainText().contains(u'x')) << "Cancel lost the edit";
    // The keyboard back in the text, as the user sees the editor again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activeWindow() == editorWindow() && QApplication::focusWidget() == text; },
        otherProcessWait))
        << "the keyboard did not come back to the text";
    escapeAndAnswer("alertDiscardButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editorWindow(); }, otherProcessWait))
        << "Don't Save left the editor open";
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray("first line\n"));
    waitForFirstAnswer(window);
}

} // namespace
} // namespace corvane::test
