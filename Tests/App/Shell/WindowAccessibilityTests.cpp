// The window as a screen reader reads it, through the accessible interfaces it is given: every stop of the
// Tab key says what it is, and the project picked is told as the current one.
#include "Conversation/BridgeWebView.h"
#include "Kit/CorvaneCollapsibleSection.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "WindowPage.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWindow>

namespace corvane::test {
namespace {

class WindowAccessibilityTest : public IsolatedTest {
protected:
    void SetUp() override {
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        window = app->openMainWindow();
    }
    void TearDown() override { app.reset(); }

    static QString named(QWidget* widget) {
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(widget);
        return reading ? reading->text(QAccessible::Name) : QString();
    }

    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
    MainWindow* window = nullptr;
};

// Tabbing through the whole window, each place the keyboard stops has a name to say.
TEST_F(WindowAccessibilityTest, EveryStopOfTheTabKeyHasANameToSay) {
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    QStringList silent;
    int stops = 0;
    QWidget* widget = window;
    do {
        widget = widget->nextInFocusChain();
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled())
            continue;
        ++stops;
        if (named(widget).trimmed().isEmpty())
            silent << QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" in ") +
                          (widget->parentWidget() ? widget->parentWidget()->objectName() : QString());
    } while (widget != window);
    EXPECT_GT(stops, 10) << "the chain was not walked";
    EXPECT_TRUE(silent.isEmpty()) << silent.join(u", ").toStdString();
}

// The program's windows as a screen reader lists them at start: the main window alone, none of the
// engine's drawing windows beside it.
TEST_F(WindowAccessibilityTest, TheMainWindowStandsAloneAmongTheProgramsWindows) {
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    QAccessibleInterface* program = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(program);
    QStringList listed;
    for (int index = 0; index < program->childCount(); ++index)
        listed << program->child(index)->text(QAccessible::Name);
    EXPECT_EQ(listed.join(u',').toStdString(), window->windowTitle().toStdString());
    QStringList titles;
    for (QWindow* top : QGuiApplication::topLevelWindows())
        titles << top->title();
    EXPECT_FALSE(titles.contains(QStringLiteral("Offscreen"))) << titles.join(u',').toStdString();
}

// Of the project cards, the one picked is told as selected and the others as selectable only, after each
// pick.
TEST_F(WindowAccessibilityTest, ThePickedProjectsCardIsToldAsSelected) {
    RemoteProjectStore& projects = window->content().runtime().projectStore();
    const QList<RemoteProject> added = addProjects(projects, env.root(), {"first", "second"});
    ASSERT_EQ(added.size(), 2);
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    const auto card = [&](const RemoteProject& project) -> QAbstractButton* {
        auto* line =
            window->content().sidebar().findChild<QWidget*>(QStringLiteral("project:") + project.idString());
        return line && line->isVisible() ? line->findChild<QAbstractButton*>(QStringLiteral("projectRow"))
                                         : nullptr;
    };
    for (const qsizetype picked : {0, 1}) {
        SCOPED_TRACE(picked);
        projects.selectProject(added[picked].id, QStringLiteral("test"));
        const auto toldAsPicked = [&] {
            for (qsizetype each = 0; each < added.size(); ++each) {
                QAbstractButton* row = card(added[each]);
                if (!row)
                    return false;
                const QAccessible::State state = QAccessible::queryAccessibleInterface(row)->state();
                if (!state.selectable || state.selected != (each == picked))
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor(toldAsPicked, otherProcessWait));
        EXPECT_EQ(named(card(added[picked])), added[picked].name);
    }
}

// Tabbing down the sidebar after its rows are drawn anew (a project added, another picked): each
// section's header comes first, then its own rows, then the next section, and the sidebar before the
// conversation.
TEST_F(WindowAccessibilityTest, TabGoesDownTheSidebarInTheOrderItIsReadAfterItsRowsAreDrawnAnew) {
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    RemoteProjectStore& projects = window->content().runtime().projectStore();
    const QString folder = env.root() + QStringLiteral("/later");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto project = projects.addProject(folder, QStringLiteral("later"));
    ASSERT_TRUE(project.has_value());
    projects.selectProject(project->id, QStringLiteral("test"));
    BridgeSidebarView& sidebar = window->content().sidebar();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* line = sidebar.findChild<QWidget*>(QStringLiteral("project:") + project->idString());
            return line && line->isVisible();
        },
        otherProcessWait));
    QCoreApplication::processEvents();

    QStringList misplaced;
    QStringList read;
    QWidget* header = nullptr;
    bool sidebarLeft = false;
    QWidget* widget = window;
    do {
        widget = widget->nextInFocusChain();
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible())
            continue;
        if (!sidebar.isAncestorOf(widget)) {
            sidebarLeft = sidebarLeft || header;
            continue;
        }
        read << named(widget);
        auto* section = qobject_cast<CorvaneCollapsibleSection*>(widget->parentWidget());
        if (section && section->headerButton() == widget) {
            header = widget;
        } else if (sidebarLeft || (header && !header->parentWidget()->isAncestorOf(widget))) {
            misplaced << named(widget);
        }
    } while (widget != window);
    EXPECT_TRUE(misplaced.isEmpty()) << "out of place: " << misplaced.join(u',').toStdString()
                                     << "\nread: " << read.join(u',').toStdString();
}

} // namespace
} // namespace corvane::test
