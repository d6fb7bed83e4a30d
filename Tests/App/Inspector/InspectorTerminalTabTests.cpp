// The terminal tab offscreen with real pseudo-terminals: clicks on the pane, shells in the project
// folder, script tabs that run their command and go away.
#include "InspectorTestSupport.h"

#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorSegmentedPicker.h"
#include "Inspector/InspectorSettings.h"
#include "Inspector/InspectorTerminalTab.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/ReadableFields.h"
#include "Process/BridgeTerminalSession.h"
#include "Support/OnScreenLook.h"
#include "Support/TerminalTestSupport.h"
#include "Support/Waits.h"
#include "Support/WheelRoll.h"
#include "Terminal/BridgeTerminalView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>

#include <tuple>
#include <utility>

namespace corvane::test {
namespace {

QStringList titles(const BridgeTerminalController& controller) {
    QStringList result;
    for (const auto& tab : controller.tabs())
        result << tab->title;
    return result;
}

class InspectorTerminalTabTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        folder = env.root() + QStringLiteral("/project");
        QDir().mkpath(folder);
    }
    void TearDown() override {
        delete view;
        InspectorTest::TearDown();
    }

    BridgeInspectorView& shownView(const std::optional<RemoteProject>& shown) {
        view = new BridgeInspectorView(shown, services());
        view->resize(420, 640);
        view->show();
        return *view;
    }

    void clickTab(BridgeInspectorTab tab) {
        auto* segment = view->findChild<QAbstractButton*>(QStringLiteral("inspectorTab.") + toString(tab));
        ASSERT_TRUE(segment);
        QTest::mouseClick(segment, Qt::LeftButton);
    }

    // The session runs a shell whose working folder is `path`.
    static bool runsIn(const BridgeTerminalTabPointer& tab, const QString& path) {
        return QTest::qWaitFor(
            [&] {
                return tab->session->isRunning() &&
                       QFileInfo(QStringLiteral("/proc/%1/cwd").arg(tab->session->childPid()))
                               .canonicalFilePath() == QFileInfo(path).canonicalFilePath();
            },
            otherProcessWait);
    }

    QString folder;
    BridgeInspectorView* view = nullptr;
};

TEST_F(InspectorTerminalTabTest, ThePlusButtonOpensNumberedShellsInTheProjectFolder) {
    shownView(project(folder));
    clickTab(BridgeInspectorTab::terminal);
    EXPECT_EQ(InspectorSettings::selectedTab.read(settings), "terminal");
    ASSERT_TRUE(runsIn(terminal->tabs().first(), folder)) << "showing the tab starts its shell";

    auto* plus = view->findChild<QToolButton*>(QStringLiteral("terminalAddTabButton"));
    ASSERT_TRUE(plus);
    QTest::mouseClick(plus, Qt::LeftButton);
    QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_EQ(titles(*terminal), QStringList({"Shell", "Shell 2", "Shell 3"}));
    EXPECT_EQ(terminal->selectedTab(), terminal->tabs().last());
    for (const auto& tab : terminal->tabs())
        EXPECT_TRUE(runsIn(tab, folder)) << tab->title.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->terminalTab()->terminalView(); }, otherProcessWait));
    EXPECT_EQ(view->terminalTab()->terminalView()->session(), terminal->tabs().last()->session);

    // Leaving for the git tab and coming back starts nothing new.
    const qint64 pid = terminal->selectedTab()->session->childPid();
    clickTab(BridgeInspectorTab::git);
    clickTab(BridgeInspectorTab::terminal);
    EXPECT_EQ(terminal->selectedTab()->session->childPid(), pid);
}

// A screen reader hears the inspector's tabs and the shells' tabs as tabs, and which of each is current,
// as the user clicks from one to another.
TEST_F(InspectorTerminalTabTest, AScreenReaderIsToldWhichTabAndWhichShellAreCurrent) {
    shownView(project(folder));
    const auto told = [](QAbstractButton* control) {
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(control);
        return std::tuple(reading->role(), reading->text(QAccessible::Name).toStdString(),
                          reading->state().selectable, reading->state().selected);
    };
    const auto segment = [&](BridgeInspectorTab tab) {
        return view->findChild<QAbstractButton*>(QStringLiteral("inspectorTab.") + toString(tab));
    };
    const auto shellTabs = [&] {
        QList<QAbstractButton*> shown;
        for (auto* button : view->findChildren<QAbstractButton*>(QStringLiteral("terminalTab")))
            if (button->isVisible())
                shown.append(button);
        return shown;
    };
    for (const BridgeInspectorTab chosen :
         {BridgeInspectorTab::git, BridgeInspectorTab::terminal, BridgeInspectorTab::files}) {
        SCOPED_TRACE(toString(chosen).toStdString());
        clickTab(chosen);
        for (const BridgeInspectorTab tab : allInspectorTabs())
            EXPECT_EQ(
                told(segment(tab)),
                std::tuple(QAccessible::PageTab, inspectorTabTitle(tab).toStdString(), true, tab == chosen));
    }

    clickTab(BridgeInspectorTab::terminal);
    auto* plus = view->findChild<QToolButton*>(QStringLiteral("terminalAddTabButton"));
    ASSERT_TRUE(plus);
    QTest::mouseClick(plus, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellTabs().size() == 2; }, otherProcessWait));
    for (const char* chosen : {"Shell", "Shell 2"}) {
        SCOPED_TRACE(chosen);
        QAbstractButton* button = nullptr;
        for (auto* each : shellTabs())
            if (each->text() == QLatin1String(chosen))
                button = each;
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, button->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->selectedTab()->title == QLatin1String(chosen); },
                                    otherProcessWait));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shellTabs().size() == 2; }, otherProcessWait));
        for (auto* each : shellTabs())
            EXPECT_EQ(told(each), std::tuple(QAccessible::PageTab, each->text().toStdString(), true,
                                             each->text() == QLatin1String(chosen)));
    }
}

// The tab strip has room for three shells in the pane: a fourth and those after it, each made current
// as it is added, are scrolled into view whole, clear of the "+" button; so is a tab chosen after the
// wheel took the strip elsewhere, and the current tab after the pane is hidden and shown or narrowed.
TEST_F(InspectorTerminalTabTest, TheCurrentTabIsAlwaysWholeInTheStrip) {
    shownView(project(folder));
    clickTab(BridgeInspectorTab::terminal);
    auto* plus = view->findChild<QToolButton*>(QStringLiteral("terminalAddTabButton"));
    auto* strip = view->findChild<QScrollArea*>(QStringLiteral("terminalTabStrip"));
    ASSERT_TRUE(plus && strip);
    const auto shownButton = [&](const QString& title) -> QAbstractButton* {
        for (auto* button : view->findChildren<QAbstractButton*>(QStringLiteral("terminalTab")))
            if (button->isVisible() && button->text() == title)
                return button;
        return nullptr;
    };
    const auto globalRect = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    const auto currentIsWhole = [&](const char* when) -> testing::AssertionResult {
        QAbstractButton* current = nullptr;
        if (!QTest::qWaitFor([&] { return (current = shownButton(terminal->selectedTab()->title)); },
                             otherProcessWait))
            return testing::AssertionFailure() << when << ": no button for the current tab";
        QCoreApplication::processEvents();
        const QRect tab = globalRect(current);
        const QRect visible = globalRect(strip->viewport());
        if (!visible.contains(tab) || tab.intersects(globalRect(plus)))
            return testing::AssertionFailure()
                   << when << ": " << current->text().toStdString() << " at x " << tab.left() << ".."
                   << tab.right() << ", strip shows " << visible.left() << ".." << visible.right()
                   << ", + at " << plus->mapToGlobal(QPoint(0, 0)).x();
        return testing::AssertionSuccess();
    };

    for (int added = 2; added <= 6; ++added) {
        QTest::mouseClick(plus, Qt::LeftButton);
        ASSERT_EQ(terminal->selectedTab()->title, QStringLiteral("Shell %1").arg(added));
        EXPECT_TRUE(currentIsWhole("added"));
    }
    ASSERT_GT(strip->widget()->width(), strip->viewport()->width()) << "the strip has no overflow to test";

    // The wheel brings the first tab back, and a click makes it current.
    roll(strip, 10);
    auto* first = shownButton(QStringLiteral("Shell"));
    ASSERT_TRUE(strip->viewport()->rect().contains(
        QRect(first->mapTo(strip->viewport(), QPoint(0, 0)), first->size())));
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_TRUE(currentIsWhole("chosen"));

    roll(strip, -10);
    launchRequests.append({QUuid::createUuid(), QStringLiteral("Wait"), QStringLiteral("sleep 30"), folder});
    EXPECT_TRUE(currentIsWhole("launched"));

    roll(strip, 10);
    view->hide();
    view->show();
    EXPECT_TRUE(currentIsWhole("shown again"));
    view->resize(300, 640);
    EXPECT_TRUE(currentIsWhole("narrowed"));
}

// In the pane at its least width, a project path too long for the line gives up its middle to an
// ellipsis, and the whole path is in its tooltip.
TEST_F(InspectorTerminalTabTest, ALongFolderPathIsElidedInTheNarrowPane) {
    const QString deep =
        folder + QStringLiteral("/clients/a-rather-long-client-name/projects/the-project-itself");
    ASSERT_TRUE(QDir().mkpath(deep));
    shownView(project(deep));
    view->resize(280, 640);
    clickTab(BridgeInspectorTab::terminal);
    auto* path = view->findChild<QLabel*>(QStringLiteral("terminalPathLabel"));
    ASSERT_TRUE(path);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return path->toolTip() == plainTextToolTip(deep) && path->width() > 0; }, otherProcessWait));
    EXPECT_TRUE(path->text().contains(u'…')) << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith(QStringLiteral("itself"))) << path->text().toStdString();
    EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->contentsRect().width());
}

TEST_F(InspectorTerminalTabTest, ALaunchRequestRunsInATabOfItsOwnThatClosesWhenItsCommandEnds) {
    const QString scripts = env.root() + QStringLiteral("/scripts");
    QDir().mkpath(scripts);
    shownView(project(folder));
    ASSERT_EQ(view->model().selectedTab(), BridgeInspectorTab::files);

    launchRequests.append(
        {QUuid::createUuid(), QStringLiteral("Touch"), QStringLiteral("touch marker; sleep 1"), scripts});
    EXPECT_EQ(view->model().selectedTab(), BridgeInspectorTab::terminal);
    EXPECT_TRUE(launchRequests.requests().isEmpty());
    EXPECT_TRUE(view->tabPicker().segment(2)->isChosen());
    ASSERT_EQ(titles(*terminal), QStringList({"Shell", "Touch"}));
    EXPECT_EQ(terminal->selectedTab()->title, "Touch");
    EXPECT_TRUE(terminal->tabs().last()->closesWhenStopped);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(scripts + QStringLiteral("/marker")); },
                                otherProcessWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal->tabs().size() == 1; }, otherProcessWait));
    EXPECT_EQ(titles(*terminal), QStringList({"Shell"}));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/marker")));
}

// With the terminal on screen, the new tab is drawn as soon as it exists: its script must already be
// running then, or the pane starts a shell in it that the script's start ends, and the tab with it.
TEST_F(InspectorTerminalTabTest, AScriptLaunchedIntoTheShownTerminalKeepsItsTabAndRuns) {
    shownView(project(folder));
    clickTab(BridgeInspectorTab::terminal);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return terminal->selectedTab()->session->isRunning(); }, otherProcessWait));

    launchRequests.append({QUuid::createUuid(), QStringLiteral("Wait"), QStringLiteral("sleep 30"), folder});
    const auto scriptTab = terminal->selectedTab();
    ASSERT_EQ(scriptTab->title, "Wait");
    // The script runs; a shell the pane started in its tab would end it, and the tab, within the spell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scriptTab->session->isRunning(); }, otherProcessWait));
    holdStill([&] { return std::pair(titles(*terminal), scriptTab->session->isRunning()); },
              std::chrono::milliseconds(300));
    EXPECT_EQ(titles(*terminal), QStringList({"Shell", "Wait"}));
    EXPECT_TRUE(scriptTab->session->isRunning());
    EXPECT_EQ(terminal->selectedTab(), scriptTab);
}

TEST_F(InspectorTerminalTabTest, RestartingAScriptTabClosesItAndLeavesNoShellBehind) {
    shownView(project(folder));
    launchRequests.append({QUuid::createUuid(), QStringLiteral("Wait"), QStringLiteral("sleep 30"), folder});
    const auto scriptTab = terminal->selectedTab();
    ASSERT_EQ(scriptTab->title, "Wait");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scriptTab->session->isRunning(); }, otherProcessWait));
    const qint64 pid = scriptTab->session->childPid();

    auto* restart = view->findChild<QToolButton*>(QStringLiteral("terminalRestartButton"));
    ASSERT_TRUE(restart);
    QTest::mouseClick(restart, Qt::LeftButton);
    EXPECT_EQ(titles(*terminal), QStringList({"Shell"}));
    EXPECT_FALSE(scriptTab->session->isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(pid); }, otherProcessWait));
    EXPECT_TRUE(runsIn(terminal->selectedTab(), folder)) << "the remaining tab comes on screen";
}

TEST_F(InspectorTerminalTabTest, AProjectChangeLeavesOneFreshShell) {
    const QString other = env.root() + QStringLiteral("/other");
    QDir().mkpath(other);
    shownView(project(folder));
    clickTab(BridgeInspectorTab::terminal);
    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("terminalAddTabButton")), Qt::LeftButton);
    ASSERT_EQ(terminal->tabs().size(), 2);
    const auto oldTabs = terminal->tabs();

    view->model().setProject(project(other));
    ASSERT_EQ(titles(*terminal), QStringList({"Shell"}));
    for (const auto& tab : oldTabs)
        EXPECT_FALSE(tab->session->isRunning());
    EXPECT_TRUE(runsIn(terminal->tabs().first(), other));

    // On another tab the new shell waits, and without a project nothing runs.
    clickTab(BridgeInspectorTab::files);
    view->model().setProject(project(folder));
    ASSERT_EQ(terminal->tabs().size(), 1);
    EXPECT_FALSE(terminal->tabs().first()->session->isRunning());
    clickTab(BridgeInspectorTab::terminal);
    EXPECT_TRUE(runsIn(terminal->tabs().first(), folder));
    view->model().setProject(std::nullopt);
    ASSERT_EQ(terminal->tabs().size(), 1);
    EXPECT_FALSE(terminal->tabs().first()->session->isRunning());
    EXPECT_FALSE(view->findChild<QToolButton*>(QStringLiteral("terminalAddTabButton"))->isEnabled());
}

// Choosing a terminal is choosing to type in it: what is typed at once, with no click inside it and no
// wait for its page or its shell, reaches the shell, once and in order, whether the tab opens for the
// first time, is shown again, or shows a new session or another one.
TEST_F(InspectorTerminalTabTest, KeysTypedAsATerminalIsChosenReachItsShell) {
    shownView(project(folder));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view, otherProcessWait));
    const QString file = folder + QStringLiteral("/typed.txt");
    QByteArray expected;
    // Typed where the keyboard is, as a key press from the display goes.
    const auto typeAndSee = [&](const QString& marker) {
        QTest::keyClicks(nullptr, QStringLiteral("print -r -- %1 >> typed.txt").arg(marker));
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
        expected += marker.toUtf8() + '\n';
        return QTest::qWaitFor(
            [&] {
                QFile typed(file);
                return typed.open(QIODevice::ReadOnly) && typed.readAll() == expected;
            },
            otherProcessWait);
    };

    clickTab(BridgeInspectorTab::terminal);
    EXPECT_TRUE(typeAndSee(QStringLiteral("first-look"))) << "the tab's first showing";

    clickTab(BridgeInspectorTab::git);
    clickTab(BridgeInspectorTab::terminal);
    EXPECT_TRUE(typeAndSee(QStringLiteral("back-again")));

    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("terminalAddTabButton")), Qt::LeftButton);
    EXPECT_TRUE(typeAndSee(QStringLiteral("new-session")));

    // The strip is drawn anew on every change; its buttons from before go with the next turn of the loop.
    QAbstractButton* first = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto buttons = view->findChildren<QAbstractButton*>(QStringLiteral("terminalTab"));
            first = buttons.size() == 2 ? buttons.first() : nullptr;
            return first != nullptr;
        },
        otherProcessWait));
    ASSERT_EQ(first->text(), "Shell");
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(terminal->selectedTab(), terminal->tabs().first());
    EXPECT_TRUE(typeAndSee(QStringLiteral("chosen-session")));
}

// F6 from the terminal, then Shift+F6, takes the keyboard out of the page onto the controls around it; a
// shell's tab it lands on shows it, its outline at 3:1 or more against the strip, light and dark.
TEST_F(InspectorTerminalTabTest, TheShellTabTheKeyboardLandsOnFromTheTerminalShowsIt) {
    // The window's style, as the program runs with it.
    const ReadableFields fields;
    shownView(project(folder));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view, otherProcessWait));
    clickTab(BridgeInspectorTab::terminal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->terminalTab()->terminalView(); }, otherProcessWait));
    BridgeTerminalView* page = view->terminalTab()->terminalView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isReady(); }, otherProcessWait));
    // The emulator holds the keyboard inside the page.
    const auto emulatorFocused = [&] {
        std::optional<bool> answer;
        page->page()->runJavaScript(QStringLiteral("document.activeElement === term.textarea"),
                                    [&](const QVariant& value) { answer = value.toBool(); });
        return QTest::qWaitFor([&] { return answer.has_value(); }, otherProcessWait) && *answer;
    };
    // The strip is built anew as the tabs change: the shell's tab is looked up each time.
    const auto shellTab = [&]() -> QAbstractButton* {
        for (auto* button : view->findChildren<QAbstractButton*>(QStringLiteral("terminalTab")))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    const QPalette light = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : light);
        QCoreApplication::processEvents();
        ASSERT_TRUE(shellTab());
        const QImage unfocused = shellTab()->grab().toImage();
        // Out of the terminal one way or the other, as far as the shell's tab.
        bool landed = false;
        for (const Qt::KeyboardModifiers way :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            page->setFocus();
            ASSERT_TRUE(QTest::qWaitFor(emulatorFocused, otherProcessWait));
            QTest::keyClick(page->focusProxy(), Qt::Key_F6, way);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return QApplication::focusWidget() && !page->isAncestorOf(QApplication::focusWidget());
                },
                otherProcessWait));
            // Where the keyboard landed, on to the shell's tab with Tab or Shift+Tab.
            for (int presses = 0; presses < 4 && !(shellTab() && shellTab()->hasFocus()); ++presses)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, way);
            if ((landed = shellTab() && shellTab()->hasFocus()))
                break;
        }
        ASSERT_TRUE(landed) << "the keyboard never reached the shell's tab from the terminal";
        const QImage focused = shellTab()->grab().toImage();
        const QColor ground = unfocused.pixelColor(1, unfocused.height() / 2);
        double strongest = 1;
        for (int x = 0; x < 3 * focused.devicePixelRatio(); ++x)
            for (int y = 0; y < focused.height(); ++y)
                strongest = std::max(strongest, CorvaneTheme::contrast(focused.pixelColor(x, y), ground));
        EXPECT_NE(focused, unfocused) << "the focus changed no pixel";
        EXPECT_GE(strongest, 3.0);

        // The next stop, the tab's close cross, drawn by the running style as the window has it.
        auto* close = shellTab()->findChild<QAbstractButton*>(QStringLiteral("terminalTabClose"));
        ASSERT_TRUE(close);
        const QImage closeUnfocused = close->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return close->hasFocus(); }, otherProcessWait))
            << "Tab from the shell's tab did not reach its close cross";
        const QImage closeFocused = close->grab().toImage();
        const QColor closeGround = closeUnfocused.pixelColor(1, closeUnfocused.height() / 2);
        // What the focus added, against the ground around the cross.
        double ring = 1;
        for (int x = 0; x < closeFocused.width(); ++x)
            for (int y = 0; y < closeFocused.height(); ++y)
                if (closeFocused.pixel(x, y) != closeUnfocused.pixel(x, y))
                    ring = std::max(ring, CorvaneTheme::contrast(closeFocused.pixelColor(x, y), closeGround));
        EXPECT_GE(ring, 3.0) << "the close cross's focus is too faint to find";
    }
}

// Around the terminal's own controls, either way, every place Tab stops at is a control with a name: the
// strip that holds the shells' tabs scrolls to the tab the keys are on and is no stop of its own.
TEST_F(InspectorTerminalTabTest, EveryTabStopAroundTheTerminalsControlsIsNamed) {
    shownView(project(folder));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view, otherProcessWait));
    clickTab(BridgeInspectorTab::terminal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->terminalTab()->terminalView(); }, otherProcessWait));
    auto* add = view->findChild<QToolButton*>(QStringLiteral("terminalAddTabButton"));
    ASSERT_TRUE(add);
    for (const Qt::KeyboardModifiers way :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        SCOPED_TRACE(way == Qt::ShiftModifier ? "Shift+Tab" : "Tab");
        add->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return add->hasFocus(); }, otherProcessWait));
        QStringList silent;
        for (int stop = 0; stop < 3; ++stop) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, way);
            QWidget* focused = QApplication::focusWidget();
            if (!focused || !view->terminalTab()->isAncestorOf(focused) ||
                view->terminalTab()->terminalView()->isAncestorOf(focused))
                break;
            QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(focused);
            if (!reading || reading->text(QAccessible::Name).trimmed().isEmpty())
                silent << QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ') +
                              focused->objectName();
        }
        EXPECT_TRUE(silent.isEmpty()) << silent.join(QStringLiteral(", ")).toStdString();
    }
}

// Every window has a pane and terminal of its own, and all share the setting that remembers the tab: a
// choice in one window starts its shell or its git monitor there alone, and only a pane made later opens
// on it.
TEST_F(InspectorTerminalTabTest, ChoosingATabInOneWindowLeavesTheOtherWindowsAsTheyAre) {
    BridgeTerminalController otherTerminal;
    TerminalLaunchRequestList otherRequests;
    const auto otherServices = [&] {
        return BridgeInspectorModel::Services{settings, otherTerminal, otherRequests, *worker, clock, desktop,
                                              {}};
    };
    BridgeInspectorView other(project(folder), otherServices());
    other.show();
    shownView(project(folder));

    clickTab(BridgeInspectorTab::terminal);
    ASSERT_TRUE(runsIn(terminal->tabs().first(), folder));
    holdStill(
        [&] {
            qsizetype running = 0;
            for (const auto& tab : otherTerminal.tabs())
                running += tab->session->isRunning() ? 1 : 0;
            return std::tuple(other.model().selectedTab(), other.terminalTab() != nullptr, running);
        },
        std::chrono::milliseconds(300));
    EXPECT_EQ(other.model().selectedTab(), BridgeInspectorTab::files);
    EXPECT_EQ(other.terminalTab(), nullptr);
    for (const auto& tab : otherTerminal.tabs())
        EXPECT_FALSE(tab->session->isRunning()) << "a shell started in the other window";

    clickTab(BridgeInspectorTab::git);
    EXPECT_TRUE(view->model().hasGitMonitorTask());
    EXPECT_EQ(other.model().selectedTab(), BridgeInspectorTab::files);
    EXPECT_FALSE(other.model().hasGitMonitorTask());
    BridgeInspectorView later(project(folder), otherServices());
    EXPECT_EQ(later.model().selectedTab(), BridgeInspectorTab::git);
    waitForQuiet(view->model());
}

} // namespace
} // namespace corvane::test
