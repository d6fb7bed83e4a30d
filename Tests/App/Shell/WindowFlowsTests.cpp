// The window's question flows as a user drives them: a sidebar row or a card's button starts a flow, each
// question is answered in the composer, and the transcript reads in the order things happened; where the
// program asks for typing, the keyboard is there already.
#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebView.h"
#include "Platform/InMemorySettingsStore.h"
#include "Process/BridgeTerminalSession.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/ModalQuestions.h"
#include "Support/TerminalTestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Terminal/BridgeTerminalController.h"
#include "Terminal/BridgeTerminalView.h"
#include "WindowPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QWebEnginePage>
#include <functional>

namespace corvane::test {
namespace {

class WindowFlowsTest : public IsolatedTest {
protected:
    void SetUp() override {
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        window = app->openMainWindow();
        content = &window->content();
        ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    }
    void TearDown() override { app.reset(); }

    QVariant evaluate(const QString& script) { return evaluateInPage(*view, script); }

    void clickSidebarRow(const QString& name) {
        auto* row = content->sidebar().findChild<QAbstractButton*>(name);
        ASSERT_NE(row, nullptr) << name.toStdString();
        content->sidebar().scrollArea()->ensureWidgetVisible(row, 0, 0);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }

    // A click on the newest button of the transcript that carries `actionID` (or one that begins with it,
    // for `byPrefix`), where the page draws it.
    void clickCardButton(const QString& actionID, bool byPrefix = false) {
        std::optional<QString> selector;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& rows = content->conversation().entries();
                for (auto row = rows.crbegin(); row != rows.crend() && !selector; ++row) {
                    if (!row->surface || !row->surface->keyboard)
                        continue;
                    const auto& buttons = row->surface->keyboard->rows;
                    for (qsizetype r = 0; r < buttons.size() && !selector; ++r)
                        for (qsizetype i = 0; i < buttons[r].size() && !selector; ++i)
                            if (byPrefix ? buttons[r][i].actionID.startsWith(actionID)
                                         : buttons[r][i].actionID == actionID)
                                selector =
                                    QStringLiteral(".entry[data-entry-id=\"%1\"] "
                                                   ".action-button[data-row=\"%2\"][data-index=\"%3\"]")
                                        .arg(row->id.toString(QUuid::WithoutBraces).toUpper())
                                        .arg(r)
                                        .arg(i);
                }
                return selector.has_value();
            },
            otherProcessWait))
            << actionID.toStdString();
        const QString find =
            QStringLiteral("document.querySelector(%1[0])")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{*selector}).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(find + QStringLiteral(" !== null")).toBool(); },
                                    otherProcessWait))
            << selector->toStdString();
        const QJsonObject box =
            QJsonDocument::fromJson(
                evaluate(QStringLiteral(
                             "(() => { const b = %1; b.scrollIntoView({block: 'center'});"
                             " const r = b.getBoundingClientRect();"
                             " return JSON.stringify({x: r.left + r.width / 2, y: r.top + r.height / 2});"
                             " })()")
                             .arg(find))
                    .toString()
                    .toUtf8())
                .object();
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {},
                          QPoint(qRound(box.value("x").toDouble()), qRound(box.value("y").toDouble())));
    }

    // Typed into the composer and sent with Return, by a user who first clicked into it.
    void answer(const QString& text) {
        view->setFocus();
        evaluate(QStringLiteral("document.getElementById('input').focus(); true"));
        QTest::keyClicks(view->focusProxy(), text);
        QTest::keyClick(view->focusProxy(), Qt::Key_Return);
    }

    QStringList rowTexts() const {
        QStringList texts;
        for (const auto& row : content->conversation().entries())
            texts << row.text;
        return texts;
    }
    // The place of the newest row that starts with `start`, once there is one.
    qsizetype waitForRow(const QString& start) {
        qsizetype found = -1;
        const bool shown = QTest::qWaitFor(
            [&] {
                const QStringList texts = rowTexts();
                for (found = texts.size() - 1; found >= 0; --found)
                    if (texts[found].startsWith(start))
                        return true;
                return false;
            },
            otherProcessWait);
        EXPECT_TRUE(shown) << start.toStdString() << "\nin: " << rowTexts().join("\n---\n").toStdString();
        return found;
    }

    // Where the keyboard is: what a user types next goes to the widget with the focus.
    static void typeWhereTheKeyboardIs(const QString& text) {
        QTest::keyClicks(nullptr, text);
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    }

    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
    MainWindow* window = nullptr;
    ContentView* content = nullptr;
    BridgeWebView* view = nullptr;
};

// Each question of a flow comes below the answer before it, and the flow's end comes below its last question:
// nothing takes the place of a row that later rows followed.
TEST_F(WindowFlowsTest, AFlowStartedFromTheSidebarOrACardAnswersBelowItsLastQuestion) {
    const QString folder = env.root() + QStringLiteral("/demo");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Step {
        QString question; // how the row that asks starts
        QString answer;
    };
    struct Flow {
        const char* name;
        std::function<void()> start;
        QList<Step> steps;
        QString end; // how the flow's last answer starts
    };
    const QList<Flow> flows{
        {"provider from the sidebar's row",
         [&] { clickSidebarRow(QStringLiteral("addProviderRow")); },
         {{QStringLiteral("Send custom provider name."), QStringLiteral("box")},
          {QStringLiteral("Send CLI execution command for box."), QStringLiteral("true")}},
         QStringLiteral("Provider saved: box")},
        {"project from the projects card",
         [&] {
             clickSidebarRow(QStringLiteral("command:/projects"));
             clickCardButton(QStringLiteral("project:add"));
         },
         {{QStringLiteral("Send project absolute path."), folder},
          {QStringLiteral("Send display name, or send '-' to keep folder name."), QStringLiteral("-")}},
         QStringLiteral("Project added: demo")},
        {"script from the scripts card",
         [&] {
             // The scripts card lists the selected project's: the one the flow above added.
             auto& projects = content->runtime().projectStore();
             if (!projects.projects().isEmpty())
                 (void)projects.selectProject(projects.projects().first().id, QStringLiteral("test"));
             clickSidebarRow(QStringLiteral("command:/scripts"));
             clickCardButton(QStringLiteral("cmd:add"));
             clickCardButton(QStringLiteral("cmd:add-scope:general"));
         },
         {{QStringLiteral("Send display name for the general script."), QStringLiteral("Deploy Build")},
          {QStringLiteral("Send script path"), QStringLiteral("scripts/deploy.sh")}},
         QStringLiteral("Choose execution mode:")},
    };
    for (const Flow& flow : flows) {
        SCOPED_TRACE(flow.name);
        flow.start();
        for (const Step& step : flow.steps) {
            ASSERT_GE(waitForRow(step.question), 0);
            answer(step.answer);
        }
        const qsizetype end = waitForRow(flow.end);
        holdStill([&] { return rowTexts(); }, std::chrono::milliseconds(200));
        const QStringList texts = rowTexts();
        EXPECT_EQ(end, texts.size() - 1) << texts.join("\n---\n").toStdString();
        qsizetype lastQuestion = texts.size() - 1;
        while (lastQuestion >= 0 && !texts[lastQuestion].startsWith(flow.steps.last().question))
            --lastQuestion;
        EXPECT_GE(lastQuestion, 0) << "the question the end answers is still shown";
        EXPECT_LT(lastQuestion, end);
    }
}

// A question asked from outside the composer (a sidebar row, a card's button) takes the keyboard there: the
// name typed next is its answer. A row that asks nothing leaves the keyboard where the click put it.
TEST_F(WindowFlowsTest, WhereAFlowAsksForTypingTheKeyboardIsInTheComposer) {
    const QString folder = env.root() + QStringLiteral("/demo");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto composerHasTheKeyboard = [&] {
        return QApplication::focusWidget() == view->focusProxy() &&
               evaluate(QStringLiteral("document.activeElement === document.getElementById('input')"))
                   .toBool();
    };

    const qsizetype rowsBefore = rowTexts().size();
    clickSidebarRow(QStringLiteral("command:/help"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowTexts().size() > rowsBefore; }, otherProcessWait));
    // The row keeps the keyboard: nothing takes it within the quiet spell.
    holdStill([] { return QApplication::focusWidget(); }, std::chrono::milliseconds(300));
    EXPECT_EQ(QApplication::focusWidget(),
              content->sidebar().findChild<QAbstractButton*>(QStringLiteral("command:/help")));

    clickSidebarRow(QStringLiteral("addProviderRow"));
    ASSERT_GE(waitForRow(QStringLiteral("Send custom provider name.")), 0);
    EXPECT_TRUE(QTest::qWaitFor(composerHasTheKeyboard, otherProcessWait));
    typeWhereTheKeyboardIs(QStringLiteral("box"));
    EXPECT_GE(waitForRow(QStringLiteral("Send CLI execution command for box.")), 0);
    typeWhereTheKeyboardIs(QStringLiteral("true"));
    EXPECT_GE(waitForRow(QStringLiteral("Provider saved: box")), 0);

    // A card's button is clicked inside the page, where it keeps the keyboard unless the question takes it.
    clickSidebarRow(QStringLiteral("command:/projects"));
    clickCardButton(QStringLiteral("project:add"));
    ASSERT_GE(waitForRow(QStringLiteral("Send project absolute path.")), 0);
    EXPECT_TRUE(QTest::qWaitFor(composerHasTheKeyboard, otherProcessWait));
    typeWhereTheKeyboardIs(folder);
    EXPECT_GE(waitForRow(QStringLiteral("Send display name, or send '-' to keep folder name.")), 0);
    typeWhereTheKeyboardIs(QStringLiteral("-"));
    ASSERT_GE(waitForRow(QStringLiteral("Project added: demo")), 0);

    // A command row of the sidebar whose answer is a question.
    clickSidebarRow(QStringLiteral("command:/task_plan_prompt"));
    ASSERT_GE(waitForRow(QStringLiteral("Send the goal or rough steps.")), 0);
    EXPECT_TRUE(QTest::qWaitFor(composerHasTheKeyboard, otherProcessWait));
}

// A card's button whose answer replaces the card takes the button away from under the keyboard: the
// keyboard goes to the composer, where the next command the user types (the README's next step) lands.
TEST_F(WindowFlowsTest, AButtonThatReplacesItsCardLeavesTheKeyboardInTheComposer) {
    const QString folder = env.root() + QStringLiteral("/demo");
    ASSERT_TRUE(QDir().mkpath(folder));
    answer(QStringLiteral("/provider local-llm"));
    clickCardButton(QStringLiteral("llm:add:ollama"));
    ASSERT_GE(waitForRow(QStringLiteral("Register a Ollama endpoint.")), 0);
    answer(QStringLiteral("qwen2.5:7b"));
    ASSERT_GE(waitForRow(QStringLiteral("Local model registered: Ollama: qwen2.5:7b")), 0);

    clickCardButton(QStringLiteral("llm:use:"), true);
    ASSERT_GE(waitForRow(QStringLiteral("Local LLM model selected: Ollama: qwen2.5:7b")), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QApplication::focusWidget() == view->focusProxy() &&
                   evaluate(QStringLiteral("document.activeElement === document.getElementById('input')"))
                       .toBool();
        },
        otherProcessWait));
    typeWhereTheKeyboardIs(QStringLiteral("/project_add ") + folder);
    EXPECT_GE(waitForRow(QStringLiteral("Project added: demo")), 0)
        << rowTexts().join("\n---\n").toStdString();
}

// The window with its terminal shown beside the conversation, the first of two projects selected.
class ProjectSwitchTest : public WindowFlowsTest {
protected:
    void SetUp() override {
        (void)ShellSettings::inspectorSelectedTab.write(settings, QStringLiteral("terminal"));
        (void)ShellSettings::inspectorVisible.write(settings, true);
        WindowFlowsTest::SetUp();
        if (HasFatalFailure())
            return;
        projects = addProjects(content->runtime().projectStore(), env.root(), {"first", "second"});
        ASSERT_EQ(projects.size(), 2);
        ASSERT_TRUE(content->runtime().projectStore().selectProject(projects[0].id, "test"));
        content->setInspectorVisible(true);
    }

    QUuid selectedID() const {
        const auto selected = content->runtime().windowFront().selectedProject();
        return selected ? selected->id : QUuid();
    }

    QList<RemoteProject> projects;
};

// Whichever road picks another project, a shell of the terminal that runs a command, in the foreground or in
// the background, is ended only once the user says so; an idle one goes unasked.
TEST_F(ProjectSwitchTest, EveryRoadToAnotherProjectAsksBeforeEndingACommandOfTheTerminal) {
    BridgeTerminalTabPointer tab = content->terminalController().selectedTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->session->isRunning(); }, otherProcessWait));
    const QString first = projects[0].id.toString(QUuid::WithoutBraces).toUpper();
    const QString second = projects[1].id.toString(QUuid::WithoutBraces).toUpper();
    struct Road {
        const char* name;
        const char* job; // started in the shell before the road is taken
        std::function<void()> take;
    };
    const Road roads[] = {
        {"the sidebar's card, a job in the background", "sleep 120 &",
         [&] {
             QWidget* line = content->sidebar().findChild<QWidget*>(QStringLiteral("project:") + second);
             ASSERT_TRUE(line);
             auto* card = line->findChild<QAbstractButton*>(QStringLiteral("projectRow"));
             ASSERT_TRUE(card);
             content->sidebar().scrollArea()->ensureWidgetVisible(card, 0, 0);
             QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
         }},
        {"the conversation's /projects button", "sleep 120",
         [&] {
             typeInComposer(*view, QStringLiteral("/projects"));
             clickCardButton(QStringLiteral("project:select:") + second);
         }},
        {"/project_use typed", nullptr,
         [&] { typeInComposer(*view, QStringLiteral("/project_use second")); }},
        {"the removal of the selected project", nullptr,
         [&] {
             typeInComposer(*view, QStringLiteral("/projects"));
             clickCardButton(QStringLiteral("project:remove-list"));
             clickCardButton(QStringLiteral("project:remove:") + first);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.job)
            tab->session->sendInput(QByteArray(road.job) + "\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->session->runsACommand(); }, otherProcessWait));
        QString asked;
        whenDialogIsUp(window, [&](QDialog& dialog) {
            for (auto* label : dialog.findChildren<QLabel*>())
                asked += label->text() + u'\n';
            dialog.findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
        });
        road.take();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, otherProcessWait));
        EXPECT_TRUE(asked.contains(QStringLiteral("Stop the running command?"))) << asked.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(selectedID(), projects[0].id);
        EXPECT_EQ(content->runtime().projectStore().projects().size(), 2);
        EXPECT_TRUE(tab->session->isRunning());
        EXPECT_EQ(content->sidebar().activeCommandToken(), content->activeBridgeCommandToken());
    }

    whenDialogIsUp(window, [&](QDialog& dialog) {
        dialog.findChild<QAbstractButton*>(QStringLiteral("confirmButton"))->click();
    });
    typeInComposer(*view, QStringLiteral("/projects"));
    clickCardButton(QStringLiteral("project:select:") + second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectedID() == projects[1].id; }, otherProcessWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->session->isRunning(); }, otherProcessWait));
}

// A new project's shell starts at the size the terminal's view draws it at: what it lays out first (a prompt,
// a menu as wide as the terminal) fits the view, and is not wrapped at another width.
TEST_F(ProjectSwitchTest, AShellStartsAtTheSizeItsViewDrawsItAt) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content->terminalController().selectedTab()->session->isRunning(); }, otherProcessWait));
    std::optional<std::pair<int, int>> startedAt;
    QObject context;
    QObject::connect(&content->terminalController(), &BridgeTerminalController::changed, &context, [&] {
        const auto tab = content->terminalController().selectedTab();
        if (!tab)
            return;
        // Started before the tab is told of (as the page has not said its size yet, the size it has is the
        // one it started at).
        if (tab->session->isRunning() && !startedAt)
            startedAt = std::pair(tab->session->terminalColumns(), tab->session->terminalRows());
        QObject::connect(tab->session.get(), &BridgeTerminalSession::isRunningChanged, &context,
                         [&, session = tab->session.get()](bool running) {
                             if (running && !startedAt)
                                 startedAt = std::pair(session->terminalColumns(), session->terminalRows());
                         });
    });
    ASSERT_TRUE(content->runtime().projectStore().selectProject(projects[1].id, "test"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return startedAt.has_value(); }, otherProcessWait));
    // The view of the new tab's session: the previous tab's goes later.
    BridgeTerminalView* terminal = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* view : content->findChildren<BridgeTerminalView*>())
                if (view->session() == content->terminalController().selectedTab()->session)
                    terminal = view;
            return terminal &&
                   evaluateInPage(*terminal, QStringLiteral("typeof term")).toString() == "object";
        },
        otherProcessWait));
    const auto drawn = [&] {
        return std::pair(evaluateInPage(*terminal, QStringLiteral("term.cols")).toInt(),
                         evaluateInPage(*terminal, QStringLiteral("term.rows")).toInt());
    };
    EXPECT_EQ(*startedAt, drawn());
    EXPECT_NE(startedAt->first, BridgeTerminalSession::kDefaultColumns) << "the view's size is the default's";
}

} // namespace
} // namespace corvane::test
