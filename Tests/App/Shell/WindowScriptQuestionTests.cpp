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
// which is never sent it as its answer; an option's label answers it.
TEST_F(WindowScriptQuestionTest, ACommandTypedAtAScriptsQuestionIsACommandAndAnOptionAnswersIt) {
    struct Case {
        const char* typed;
        QString scriptRead; // what the script read holds, if it read anything
    };
    for (const Case& the : {Case{"/cancel", "\"cancelled\":true"}, Case{"Blue", {}}}) {
        SCOPED_TRACE(the.typed);
        QFile::remove(projectPath + "/answer.txt");
        ScriptInputs& scripts = view->runtime().scriptInputs();
        view->actions().send("/pick", std::nullopt, std::nullopt);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !scripts.appScriptInputTargets().isEmpty(); }, otherProcessWait));
        const QUuid target = scripts.appScriptInputTargets().first().id;
        view->actions().send(the.typed, std::nullopt, target);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return scripts.appScriptExecutions().isEmpty(); }, otherProcessWait));
        const QString read = answer();
        if (!the.scriptRead.isEmpty()) {
            EXPECT_TRUE(read.isEmpty() || read.contains(the.scriptRead)) << read.toStdString();
        }
        EXPECT_FALSE(read.contains("/cancel")) << read.toStdString();
        if (QString(the.typed) == "Blue") {
            EXPECT_TRUE(read.contains("\"id\":\"blue\"")) << read.toStdString();
        }
    }
}

} // namespace
