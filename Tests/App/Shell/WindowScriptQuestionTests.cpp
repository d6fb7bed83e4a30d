#include "Conversation/BridgeConversationController.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/ScriptRuns/CustomCommands.h"
#include "Scripts/CustomCommandStore.h"
#include "Shell/ContentView.h"
#include "Shell/WindowActions.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A script run from the window's composer that asks a choice, and what the composer sends while it waits.
class WindowScriptQuestionTest : public IsolatedTest {
protected:
    void SetUp() override {
        view = std::make_unique<ContentView>(settings, ContentView::Options{.underTestRunner = true});
        projectPath = env.root() + "/shop";
        ASSERT_TRUE(QDir().mkpath(projectPath));
        const auto project = view->runtime().projectStore().addProject(projectPath, QStringLiteral("Shop"));
        ASSERT_TRUE(project);
        view->runtime().projectStore().selectProject(project->id, QStringLiteral("test"));
        QFile script(projectPath + "/pick.sh");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "echo 'CORVANE_INPUT:{\"id\":\"colour\",\"kind\":\"select\",\"title\":\"Pick a colour\","
                     "\"message\":\"Which one?\",\"options\":[{\"id\":\"red\",\"label\":\"Red\"},"
                     "{\"id\":\"blue\",\"label\":\"Blue\"}]}'\n"
                     "read -r colour\necho \"$colour\" > answer.txt\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(awaitTask(view->runtime().customCommands().store().addCommand(
                                  "pick", {}, "pick.sh", {}, CustomScriptExecutionMode::app, {}))
                        .value());
    }
    void TearDown() override { view.reset(); }

    QString answer() const {
        QFile file(projectPath + "/answer.txt");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

    InMemorySettingsStore settings;
    std::unique_ptr<ContentView> view;
    QString projectPath;
};

// A command typed while the script waits is the command, as on the other fronts: /cancel stops the script,
// which is never sent it as its answer; an option's label, typed or tapped, answers it. However it ends, the
// question's card stays the script's, loses its buttons and says how it ended.
TEST_F(WindowScriptQuestionTest, ACommandTypedAtAScriptsQuestionIsACommandAndEveryEndClosesItsCard) {
    struct Case {
        const char* name;
        QString typed;      // else the Blue button is tapped
        QString scriptRead; // what the script read holds, if it read anything
        QString cardEndsWith;
    };
    for (const Case& the : {Case{"/cancel", "/cancel", "\"cancelled\":true", {}},
                            Case{"typed Blue", "Blue", "\"id\":\"blue\"", "\n\nSelected: Blue"},
                            Case{"tapped Blue", {}, "\"id\":\"blue\"", "\n\nSelected: Blue"}}) {
        SCOPED_TRACE(the.name);
        QFile::remove(projectPath + "/answer.txt");
        ScriptInputs& scripts = view->runtime().scriptInputs();
        view->actions().send("/pick", std::nullopt, std::nullopt);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !scripts.appScriptInputTargets().isEmpty(); }, otherProcessWait));
        const QUuid target = scripts.appScriptInputTargets().first().id;
        // The card the window shows for it, with its buttons.
        std::optional<BridgeConversationEntry> card;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& entry : view->conversation().entries())
                    if (entry.text.startsWith("Pick a colour\n\nWhich one?") && entry.surface &&
                        entry.surface->keyboard)
                        card = entry;
                return card.has_value();
            },
            otherProcessWait));
        if (the.typed.isEmpty()) {
            for (const auto& row : card->surface->keyboard->rows)
                for (const auto& button : row)
                    if (button.title == "Blue")
                        view->actions().tapAction(card->id, button);
        } else {
            view->actions().send(the.typed, std::nullopt, target);
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return scripts.appScriptExecutions().isEmpty(); }, otherProcessWait));
        const QString read = answer();
        EXPECT_TRUE(read.isEmpty() || read.contains(the.scriptRead)) << read.toStdString();
        EXPECT_FALSE(read.contains("/cancel")) << read.toStdString();

        const auto closed = [&]() -> std::optional<BridgeConversationEntry> {
            for (const auto& entry : view->conversation().entries())
                if (entry.eventReplacementKey == card->eventReplacementKey)
                    return entry;
            return std::nullopt;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto shown = closed();
                return shown && shown->surface && !shown->surface->keyboard &&
                       shown->origin == BridgeSurfaceEvent::Origin::script;
            },
            otherProcessWait))
            << (closed() ? closed()->text.toStdString() : std::string("gone"));
        if (!the.cardEndsWith.isEmpty()) {
            EXPECT_TRUE(closed()->text.endsWith(the.cardEndsWith)) << closed()->text.toStdString();
        }
    }
}

// A choice takes its options: a text that is none of them is no answer, and the window says what is; a
// place in the list answers it as in the chat.
TEST_F(WindowScriptQuestionTest, AScriptsChoiceTakesOnlyItsOptions) {
    ScriptInputs& scripts = view->runtime().scriptInputs();
    view->actions().send("/pick", std::nullopt, std::nullopt);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !scripts.appScriptInputTargets().isEmpty(); }, otherProcessWait));
    const QUuid target = scripts.appScriptInputTargets().first().id;
    view->actions().send("Green", std::nullopt, target);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto entries = view->conversation().entries();
            return std::any_of(entries.begin(), entries.end(), [](const BridgeConversationEntry& entry) {
                return entry.text.endsWith("Send one of: Red, Blue");
            });
        },
        otherProcessWait));
    EXPECT_FALSE(scripts.appScriptInputTargets().isEmpty()) << "the question still waits";
    view->actions().send("2", std::nullopt, target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripts.appScriptExecutions().isEmpty(); }, otherProcessWait));
    EXPECT_TRUE(answer().contains("\"id\":\"blue\"")) << answer().toStdString();
}

} // namespace

namespace {

// A button tapped on a panel leaves the summary of what was chosen in the window's language, never the
// chat's Korean line.
TEST_F(WindowScriptQuestionTest, APanelsChoiceIsSummedUpInTheWindowsLanguage) {
    BridgeConversationController& conversation = view->conversation();
    view->actions().send("/projects", std::nullopt, std::nullopt);
    std::optional<std::pair<QUuid, BridgeSurfaceButton>> tapped;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& entry : conversation.entries())
                if (entry.surface && entry.surface->keyboard)
                    for (const auto& row : entry.surface->keyboard->rows)
                        for (const auto& button : row)
                            if (button.actionID.startsWith("project:select:"))
                                tapped = std::pair{entry.id, button};
            return tapped.has_value();
        },
        otherProcessWait));
    view->actions().tapAction(tapped->first, tapped->second);
    const auto summed = [&] {
        for (const auto& entry : conversation.entries())
            if (entry.text.startsWith("Selected: ") || entry.text.contains(QString::fromUtf8("선택")))
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(summed, otherProcessWait));
    for (const auto& entry : conversation.entries())
        EXPECT_FALSE(entry.text.contains(QString::fromUtf8("선택"))) << entry.text.toStdString();
}

} // namespace
