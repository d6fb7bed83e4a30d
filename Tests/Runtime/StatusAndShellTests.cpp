#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Process/ProcessTestSupport.h"
#include "Runtime/ScriptRuns/ShellRuns.h"
#include "Runtime/TelegramFront/StatusPanel.h"
#include "Support/AwaitTask.h"

#include <QFile>
#include <QSignalSpy>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A running bridge reached through the fake Bot API, with a search path that holds only the test's own
// programs and the system's basic tools.
class StatusAndShellTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        bin = env.root() + "/bin";
        QDir().mkpath(bin);
        env.setVariable("PATH", (bin + ":/usr/bin:/bin").toUtf8());
        env.unsetVariable("NPM_CONFIG_PREFIX");
    }

    void start(QJsonObject extra = {}) {
        extra.insert("telegram.chatID", QString::number(configuredChat));
        extra.insert("telegram.allowedUserID", QString::number(owner));
        extra.insert("telegram.lastUpdateID", 1);
        settings = std::make_unique<InMemorySettingsStore>(configured(extra));
        runtime = makeRuntime(*settings);
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    void send(const QString& text) {
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, owner));
    }

    // The texts sent to the chat so far.
    QStringList answers() const {
        QStringList texts;
        for (const auto& request : sentTo(configuredChat))
            texts << request.json.value("text").toString();
        return texts;
    }
    bool waitForAnswers(int count,
                        std::chrono::milliseconds deadline = std::chrono::milliseconds(otherProcessWait)) {
        return QTest::qWaitFor([&] { return answers().size() >= count; }, int(deadline.count()));
    }

    QString bin;
    std::unique_ptr<InMemorySettingsStore> settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(StatusAndShellTest, StatusReportsAMissingCodexAndOneOnThePath) {
    start();
    send("/status");
    ASSERT_TRUE(waitForAnswers(1));
    const QStringList missing = answers()[0].split('\n');
    ASSERT_EQ(missing.size(), 15);
    EXPECT_EQ(missing.mid(4, 4), (QStringList{"codex: not found", "codex path: none", "claude: not found",
                                              "claude path: none"}));
    EXPECT_EQ(missing[0], "bridge: running");
    EXPECT_EQ(missing[8], "chat_id: " + QString::number(configuredChat));

    const QString codex = writeScript(bin, "codex", "exit 0\n");
    send("/status");
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_EQ(answers()[1].split('\n').mid(4, 2), (QStringList{"codex: installed", "codex path: " + codex}));

    // The window's full status: the same report with the panel's buttons.
    const auto full = awaitTask(runtime->fullStatusMessage(runtime->loadBridgeConfig()));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->text, answers()[1]);
    EXPECT_EQ(full->keyboard, StatusPanel::keyboard());
}

// Both lookups end in a login shell whose start-up file takes 3 s each time: the bridge keeps polling
// meanwhile, and a program only that shell's PATH holds is found.
TEST_F(StatusAndShellTest, StatusWithASlowLoginShellLeavesPollingRunning) {
    const QString shellOnly = env.root() + "/shell-only";
    const QString codex = writeScript(shellOnly, "codex", "exit 0\n");
    QFile profile(env.home() + "/.zprofile");
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("sleep 3\nexport PATH=\"" + shellOnly.toUtf8() + ":$PATH\"\n");
    profile.close();
    start();

    const int polledBefore = server.requests("getUpdates").size();
    send("/status");
    ASSERT_TRUE(waitForAnswers(1, 30s));
    const int polledMeanwhile = server.requests("getUpdates").size() - polledBefore;
    // About six seconds of lookups against a one-second long poll.
    EXPECT_GE(polledMeanwhile, 3);
    EXPECT_EQ(answers()[0].split('\n').mid(4, 3),
              (QStringList{"codex: installed", "codex path: " + codex, "claude: not found"}));
}

TEST_F(StatusAndShellTest, RunIsOffUntilAllowedThenOneJobAtATime) {
    start();
    send("/run echo hi");
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers()[0], "/run is disabled in settings.");

    // Each long poll reads the settings as it starts. The next poll to arrive may have started before the
    // change (a loaded machine delays its request); the one after it began once that one was answered.
    runtime->defaults().setValue("codex.allowShellRunCommand", true);
    ASSERT_TRUE(server.waitForRequests("getUpdates", server.requests("getUpdates").size() + 2));
    send("/run echo hi");
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_EQ(answers()[1], "exit: 0\n\nstdout:\nhi");

    const QString marker = env.root() + "/go";
    send("/run while [ ! -e '" + marker + "' ]; do sleep 0.05; done; echo first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->shellRuns().isBusy(); }, otherProcessWait));
    send("/run echo second");
    ASSERT_TRUE(waitForAnswers(3));
    EXPECT_TRUE(answers()[2].startsWith("다른 shell 작업이 아직 실행 중입니다."));
    // The refused run did not end the one still going.
    EXPECT_TRUE(runtime->shellRuns().isExecuting());

    QFile(marker).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitForAnswers(4));
    EXPECT_EQ(answers()[3], "exit: 0\n\nstdout:\nfirst");
    EXPECT_FALSE(runtime->shellRuns().isExecuting());
}

TEST_F(StatusAndShellTest, ServicesOfAGoneRuntimeAnswerTheirFallbacks) {
    InMemorySettingsStore store;
    auto owned = std::make_unique<BridgeRuntimeModel>(store);
    const auto services = owned->makeCommandServices(BridgeCommandSurface::telegram);
    owned.reset();

    const auto run = awaitTask(services->shell.runCommand("echo hi", std::nullopt));
    ASSERT_TRUE(run && !*run);
    EXPECT_EQ(run->error().description(), "Failed to launch shell command: bridge unavailable");
    const auto executable = awaitTask(services->shell.runExecutable("/bin/echo", {"hi"}, std::nullopt));
    ASSERT_TRUE(executable && !*executable);
    EXPECT_EQ(executable->error(), ShellCommandRunnerError::launchFailed("bridge unavailable"));
    EXPECT_EQ(awaitTask(services->shell.runnerBusy()), false);
    EXPECT_EQ(awaitTask(services->updates.runCodexUpdate(CodexUpdateMethod::npm)), QString());
    const auto check = awaitTask(services->updates.checkAppUpdate());
    ASSERT_TRUE(check);
    const auto* unavailable = std::get_if<CorvaneAppUpdateCheckResult::Unavailable>(&check->value);
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(unavailable->reason, "Bridge is unavailable.");
    EXPECT_EQ(awaitTask(services->status.appFullStatusMessage()), BridgeSurfaceMessage());
    EXPECT_EQ(services->status.telegramStatusPanelMessage(), BridgeSurfaceMessage());
    EXPECT_EQ(awaitTask(services->agents.programFound(AgentProvider::codex)), false);
}

// The runner itself, without a chat: what its capture records, and the executing state across a refusal.
TEST(ShellRuns, ExecutableRunsWithoutAShellAndARefusalLeavesTheRunningOneCounted) {
    IsolatedEnvironment env;
    QList<TUIRawLogEntry> entries;
    ShellRuns shell([&](const TUIRawLogEntry& entry) { entries.append(entry); });
    QSignalSpy executing(&shell, &ShellRuns::executingChanged);

    const auto echoed = awaitTask(shell.runExecutable("/bin/echo", {"$HOME", "b c"}, env.root()));
    ASSERT_TRUE(echoed && *echoed);
    EXPECT_EQ((*echoed)->stdout, "$HOME b c\n") << "no shell expanded the argument";
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().command, (QStringList{"/bin/echo", "$HOME", "b c"}));
    EXPECT_EQ(entries.first().cwd, env.root());
    EXPECT_EQ(entries.first().runKind, TUIRawRunKind::shell);

    executing.clear();
    auto first = shell.runCommand("sleep 0.5; echo done", std::nullopt);
    const auto refused = awaitTask(shell.runCommand("echo second", std::nullopt));
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error(), ShellCommandRunnerError::alreadyRunning());
    EXPECT_TRUE(shell.isExecuting());
    const auto done = awaitTask(std::move(first));
    ASSERT_TRUE(done && *done);
    EXPECT_EQ((*done)->stdout, "done\n");
    EXPECT_FALSE(shell.isExecuting());
    ASSERT_EQ(executing.size(), 2);
    EXPECT_EQ(executing[0][0].toBool(), true);
    EXPECT_EQ(executing[1][0].toBool(), false);
}

} // namespace
} // namespace corvane::test
