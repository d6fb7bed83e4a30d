/*
 * Sends /run and its typed replies through the registry and checks what the chat is told and which
 * command lines reach the shell service. The fixture scripts that service: busy answers the check
 * made beforehand, outcome is what a run returns, and runs collects each line with its working
 * folder. A test sets these fields and then sends; the callbacks read them at call time, so they
 * can change between two sends. The last test checks the result text directly, without the
 * fixture.
 */
#include "Commands/CommandRegistry.h"
#include "Commands/RunFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Expected word for word in two cases: when the busy check says yes and when the run itself is
// refused.
const QString busyText = QStringLiteral(
    "다른 shell 작업이 아직 실행 중입니다.\n\n- 다른 app 실행 스크립트\n- /run\n- shell 기반 커스텀 "
    "스크립트\n\n이 작업이 끝난 뒤 다시 시도해주세요.");

// /run over scripted shell services: the test decides whether the runner is busy and what a run returns,
// and sees every run the feature asked for.
class RunFeatureTest : public IsolatedTest {
protected:
    RunFeatureTest() {
        registry.registerFeature(std::make_shared<RunFeature>());
        services->shell.runnerBusy = [this]() -> QCoro::Task<bool> { co_return busy; };
        services->shell.runCommand =
            [this](QString line, std::optional<QString> cwd) -> QCoro::Task<CommandServices::Shell::Outcome> {
            // Recorded before the outcome is returned, so a run that fails is listed too.
            runs.append({line, cwd});
            // A copy is returned so that the fixture's outcome stays intact and serves the next
            // run as well.
            CommandServices::Shell::Outcome copy = outcome;
            co_return copy;
        };
        context.services = services;
        context.stores.projectStore = &store;
        // The command has to be allowed here, or each test would get the "disabled" answer.
        context.config.allowShellCommand = true;
    }

    BridgeCommandOutput send(const QString& text) {
        return unwrap(registry.dispatchCommand(TelegramBridgeCommand::parse(text), context));
    }
    BridgeCommandOutput reply(const QString& text) {
        return unwrap(registry.dispatchPendingInput(PendingInput::RunCommand{}, text, context));
    }
    static BridgeCommandOutput unwrap(QCoro::Task<CommandResult> task) {
        auto result = awaitTask(std::move(task));
        EXPECT_TRUE(result && *result && **result);
        return result && *result && **result ? ***result : BridgeCommandOutput{};
    }
    // Compares the whole list, so an extra side effect next to the question fails as well.
    static bool asksForCommand(const BridgeCommandOutput& output) {
        return output.sideEffects ==
               QList<BridgeSideEffect>{BridgeSideEffect::SetPendingInput{PendingInput::RunCommand{}}};
    }

    struct Run {
        QString line;
        std::optional<QString> cwd;
    };
    InMemorySettingsStore settings;
    RemoteProjectStore store{settings, QString()};
    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
    bool busy = false;
    // The fields are exit code, standard output, standard error and whether the run timed out.
    CommandServices::Shell::Outcome outcome = ShellCommandResult{0, "hi\n", {}, false};
    QList<Run> runs;
};

// The setting can be switched off between the question and the reply, so the reply is refused too.
// No side effects means that the chat is not left waiting for a command.
TEST_F(RunFeatureTest, RefusedWhileDisabledAlsoAsAReply) {
    context.config.allowShellCommand = false;
    for (const auto& output : {send("/run echo hi"), send("/run"), reply("echo hi")}) {
        EXPECT_EQ(output.message.text, "/run is disabled in settings.");
        EXPECT_TRUE(output.sideEffects.isEmpty());
    }
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(RunFeatureTest, AsksForTheCommandUntilOneComesAndRunsItTrimmed) {
    const auto ask = send("/run");
    EXPECT_EQ(ask.message.text, "Send shell command to run.\nSend /help to reset.");
    EXPECT_TRUE(asksForCommand(ask));

    // Blanks, line breaks and tabs alone count as empty. The question is set again and nothing
    // runs.
    const auto empty = reply(" \n\t ");
    EXPECT_EQ(empty.message.text, "Command is empty. Send shell command.");
    EXPECT_TRUE(asksForCommand(empty));
    EXPECT_TRUE(runs.isEmpty());

    // The line is trimmed before it runs, and the trailing line break of the output is dropped
    // from the answer.
    const auto ran = reply("  echo hi \n");
    EXPECT_EQ(ran.message.text, "exit: 0\n\nstdout:\nhi");
    EXPECT_TRUE(ran.sideEffects.isEmpty());
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].line, "echo hi");
}

TEST_F(RunFeatureTest, BusyRunnerAndRunFailuresAreWordedForTheChat) {
    busy = true;
    EXPECT_EQ(send("/run echo hi").message.text, busyText);
    EXPECT_TRUE(runs.isEmpty()) << "a busy runner is not asked to run";

    // The runner's own refusal counts even when the busy test said it was free.
    busy = false;
    outcome = std::unexpected(ShellCommandRunnerError::alreadyRunning());
    EXPECT_EQ(send("/run echo hi").message.text, busyText);
    outcome = std::unexpected(ShellCommandRunnerError::launchFailed("No such file"));
    EXPECT_EQ(send("/run echo hi").message.text,
              "Failed to run shell command: Failed to launch shell command: No such file");
}

TEST_F(RunFeatureTest, RunsInTheSelectedProjectElseTheDefaultWorkspace) {
    const QString folder = env.root() + "/project";
    const auto project = store.addProject(folder, QStringLiteral("P"));
    ASSERT_TRUE(project);

    send("/run pwd");
    // The default workspace is trimmed and its ~ expanded before use, giving the home folder plus
    // /work.
    context.config.defaultWorkspace = "  ~/work \n";
    send("/run pwd");
    // The default workspace is still set at this point, so this run shows that the selected
    // project wins.
    store.selectProject(project->id, "telegram:project_use");
    send("/run pwd");
    // Removing the selected project also ends the selection. A workspace of blanks counts as none,
    // which leaves the last run without a folder.
    store.removeProject(project->id);
    context.config.defaultWorkspace = " ";
    send("/run pwd");

    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0].cwd, std::nullopt);
    EXPECT_EQ(runs[1].cwd, QDir::homePath() + "/work");
    EXPECT_EQ(runs[2].cwd, project->path);
    EXPECT_EQ(runs[3].cwd, std::nullopt);
}

TEST(ShellRunResultText, PartsAreCleanedCutAndLeftOutWhenEmpty) {
    struct Case {
        const char* name;
        ShellCommandResult result;
        QString expected;
    };
    // 500 characters over the limit: the expected text keeps the first 2500 and then marks the
    // cut.
    const QString long3000 = QString(3000, QLatin1Char('x'));
    // A stream that is empty or blank loses its heading too. Colour codes and the carriage return
    // are stripped, and a timeout is announced above the exit code.
    const Case cases[] = {
        {"silent", {0, "", " \n", false}, "exit: 0"},
        {"both streams", {2, "out\n", "err\n", false}, "exit: 2\n\nstdout:\nout\n\nstderr:\nerr"},
        {"timed out", {-1, "partial", "", true}, "Command timed out.\n\nexit: -1\n\nstdout:\npartial"},
        {"coloured", {0, "\x1b[31mred\x1b[0m\r\n", "", false}, "exit: 0\n\nstdout:\nred"},
        {"long",
         {0, long3000, "", false},
         "exit: 0\n\nstdout:\n" + QString(2500, QLatin1Char('x')) + "\n...(truncated)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shellRunResultText(c.result), c.expected) << c.name;
}

} // namespace
} // namespace corvane::test
