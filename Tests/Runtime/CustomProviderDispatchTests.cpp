/*
 * Drives a whole bridge through the fake Bot API to check which program a chat prompt reaches when
 * a registered CLI is chosen, and what follows its answer. A test calls select to register and
 * choose a CLI, then send to queue a message, and polls lastText together with the runner's idle
 * state. Some tests run fixture scripts as real processes, others put their own runners into the
 * dispatch to count or inspect the runs. Environment variables and replaced runners must be in
 * place before the prompt that needs them is sent.
 */
#include "RuntimeTestFixture.h"
#include "Support/AwaitTask.h"
#include "Support/HeldMemoryDatabase.h"
#include "Support/Waits.h"

#include "Codex/CodexSettings.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Process/TUIRawCaptureSession.h"
#include "Projects/ProjectLocation.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/TelegramFront/TelegramInboundRouter.h"
#include "Support/ProcessGroups.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace corvane::test {
namespace {

const QString fixtures = testSourcePath(QStringLiteral("../CustomProviders/Fixtures/"));

// A running bridge with one selected project and one registered provider selected, prompted through the
// fake Bot API.
class CustomProviderDispatchTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Keeps the login shell's captured environment (one per process) from carrying this test's HOME.
        env.setVariable("SHELL", "/bin/false");
        runtime = makeRuntime(settings);
        // A fatal failure inside a helper only leaves that helper; this macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
    }

    void select(const QString& command, CustomProviderPreset preset) {
        // The probe result is filled in by hand with just the preset, so the test decides how the
        // CLI is to be given its prompt.
        CustomProviderProbeResult probe;
        probe.detectedPreset = preset;
        const CustomProviderDefinition mine =
            *awaitTask(runtime->customProviderStore().add("Mine", command, probe)).value();
        runtime->selections().selectCustomProvider(mine.id, true);
    }

    void send(const QString& text) {
        // The bridge starts with the first message, not in SetUp, so a test can still change the
        // environment or even replace the runtime. The first call also waits until the bridge asks
        // for updates; later calls only queue.
        if (!started) {
            runtime->startBridge();
            ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
            started = true;
        }
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, owner));
    }

    // Empty as long as nothing was sent to the chat, so it can be polled from the start.
    QString lastText() const {
        const auto sent = sentTo(configuredChat);
        return sent.isEmpty() ? QString() : sent.last().json.value("text").toString();
    }

    // Declared before the runtime that is made with it, so it is destroyed after it. One test
    // makes a second runtime from the same store.
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    const QString project = env.root() + "/project";
    bool started = false;
};

TEST_F(CustomProviderDispatchTest, ASelectedCustomProviderAnswersAChatPrompt) {
    const QString record = env.root() + "/prompt";
    env.setVariable("FAKE_PROVIDER_RECORD", record.toUtf8());
    select(fixtures + "codex-jsonl-provider.sh", CustomProviderPreset::printPositional);
    send("hello");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return lastText() == "Hello from the fake provider." && !runtime->promptRunner().isExecuting();
        },
        30000))
        << lastText().toStdString();

    QFile prompt(record);
    ASSERT_TRUE(prompt.open(QIODevice::ReadOnly));
    // The CLI gets the request inside a larger prompt, marked off by tags, so the check looks for
    // that part and not for the whole text.
    EXPECT_TRUE(QString::fromUtf8(prompt.readAll()).contains("<USER_REQUEST>\nhello\n</USER_REQUEST>"));
}

TEST_F(CustomProviderDispatchTest, CancelStopsTheProvidersProcessGroup) {
    const QString groups = env.root() + "/sleeper-groups";
    env.setVariable("SLEEPER_GROUP_FILE", groups.toUtf8());
    select(fixtures + "sleeper-provider.sh 26", CustomProviderPreset::printStdin);
    send("hello");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The cancel has to meet a running program: wait until the script has recorded its
            // process group and a process lives in that group.
            const auto recorded = recordedGroups(groups);
            return !recorded.isEmpty() && !livingProcessesInGroup(recorded.first()).isEmpty();
        },
        otherProcessWait));
    send("/cancel");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
    // An idle runner does not prove that the processes are gone, so the end of the recorded groups
    // is checked separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordedGroupsEnded(groups); }, otherProcessWait));
}

// The hub of a chat whose chosen agent is a registered CLI names that CLI, not the agent it builds on.
TEST_F(CustomProviderDispatchTest, TheAgentSettingsOfAChosenCLINameIt) {
    select(fixtures + "codex-jsonl-provider.sh", CustomProviderPreset::printPositional);
    send("/agent_settings");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastText().startsWith("Agent settings"); }, otherProcessWait))
        << lastText().toStdString();
    // Takes the first two lines, as the end index of section is inclusive.
    EXPECT_EQ(lastText().section('\n', 0, 1), "Agent settings — Mine\nProvider: Mine");
}

// Declared ahead because the runners in the next test use it before its definition.
QCoro::Task<ProviderRunResult> answered();

// Another program holds the memory while the bridge starts, so its list of registered CLIs cannot be read
// (tried again, then given up): a prompt for the chosen CLI is refused with the reason, and no other agent
// answers in its place.
TEST_F(CustomProviderDispatchTest, APromptForACLIWhoseListCannotBeReadRunsNoOtherAgent) {
    select(fixtures + "codex-jsonl-provider.sh", CustomProviderPreset::printPositional);
    // Kept to show at the end that the refusal leaves the user's choice as it was.
    const auto chosen = runtime->selections().customProviderID();
    ASSERT_TRUE(chosen);
    // The first runtime has to go before the database is held, so that the second one starts while
    // it is locked. The holder is a local of the test and keeps the lock until the test ends, so
    // the prompt is handled under it too.
    runtime.reset();
    HeldMemoryDatabase other(
        ProjectMemoryStore::databasePath(ProjectMemoryStore::globalMemoryProjectPath)->toStdString());
    ASSERT_TRUE(other.holds());
    runtime = makeRuntime(settings);
    int runs = 0;
    // The custom runner and the runner of every built-in agent add to the same counter, so 0 at
    // the end means that none of them was started. Each returns a finished answer, so a wrong run
    // would show up as a count and not as a hang.
    runtime->providerDispatch().setCustomRunner([&runs](ProviderRunRequest) {
        ++runs;
        return answered();
    });
    for (const AgentProvider agent : allAgentProviders())
        runtime->providerDispatch().setRunner(agent, [&runs](ProviderRunRequest, ProviderModelRoute) {
            ++runs;
            return answered();
        });
    send("hello");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lastText().contains("could not be read") && !runtime->promptRunner().isExecuting(); },
        otherProcessWait))
        << lastText().toStdString();
    EXPECT_EQ(lastText(), "The registered CLIs could not be read, so the chosen CLI, Mine, was not run: "
                          "Project memory database failed: database is locked\n"
                          "Nothing else was run in its place. Try again in a moment.");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(runtime->selections().customProviderID(), chosen);
}

// A run's result without any process behind it, for the tests that replace runners.
QCoro::Task<ProviderRunResult> answered() {
    CodexExecutionResult result;
    result.message = QStringLiteral("Done.");
    co_return result;
}

// The raw capture names what ran: a registered provider's own command and no agent, or the agent.
TEST_F(CustomProviderDispatchTest, ARunsRawCaptureNamesTheProgramThatRan) {
    QList<TUIRawCaptureMetadata> seen;
    // The metadata is read as the runner is called, when the dispatch has already filled it in.
    // The size of the list also tells the waits below how many prompts have arrived.
    runtime->providerDispatch().setCustomRunner([&seen](ProviderRunRequest request) {
        seen.append(request.rawLog->metadata());
        return answered();
    });
    runtime->providerDispatch().setRunner(AgentProvider::codex,
                                          [&seen](ProviderRunRequest request, ProviderModelRoute) {
                                              seen.append(request.rawLog->metadata());
                                              return answered();
                                          });
    const QString command = fixtures + "codex-jsonl-provider.sh";
    select(command, CustomProviderPreset::printPositional);
    send("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1 && !runtime->promptRunner().isExecuting(); },
                                otherProcessWait));
    // Choosing a built-in agent takes over from the registered CLI, so the second prompt goes to
    // the Codex runner.
    ASSERT_TRUE(runtime->selections().selectProvider(AgentProvider::codex, std::nullopt));
    send("again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2 && !runtime->promptRunner().isExecuting(); },
                                otherProcessWait));

    EXPECT_EQ(seen[0].provider, std::nullopt);
    // The second entry is the plain word "prompt", not the "hello" that was sent: the capture's
    // command does not hold the user's text.
    EXPECT_EQ(seen[0].command, QStringList({command, "prompt"}));
    EXPECT_EQ(seen[1].provider, AgentProvider::codex);
    EXPECT_EQ(seen[1].command, QStringList({"codex", "prompt"}));
    for (const auto& metadata : seen)
        EXPECT_EQ(metadata.runKind, TUIRawRunKind::aiCLI);
}

// The Codex update check (Homebrew's, then npm's, each a program of its own) is for chats Codex answers: a
// registered CLI's prompt starts neither, though Codex stays the selected agent beside it.
TEST_F(CustomProviderDispatchTest, OnlyAPromptCodexAnsweredChecksForANewerCodex) {
    const QString tools = env.root() + "/tools";
    const QString npmCalls = env.root() + "/npm-calls";
    ASSERT_TRUE(QDir().mkpath(tools));
    const auto writeTool = [&](const QString& name, const QByteArray& body) {
        QFile tool(tools + "/" + name);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n" + body);
        tool.close();
        tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    };
    writeTool("codex", "exit 0\n");
    // Adds its arguments to a file and reports 0.1.0 as installed and 0.2.0 as the latest, so a
    // check that runs leaves a trace and also has an update to offer.
    writeTool("npm", "echo \"$*\" >> '" + npmCalls.toUtf8() +
                         "'\necho '{\"@openai/codex\":{\"current\":\"0.1.0\",\"latest\":\"0.2.0\"}}'\n");
    // The folder goes first, so this npm is found before an installed one. The old PATH stays
    // behind it for the other programs that the scripts call.
    env.setVariable("PATH", tools.toUtf8() + ":" + qgetenv("PATH"));
    ASSERT_TRUE(CodexSettings::executablePath.write(settings, tools + "/codex"));
    select(fixtures + "codex-jsonl-provider.sh", CustomProviderPreset::printPositional);
    // The case rests on this: Codex is still the selected agent, so only who answered can tell the
    // two prompts apart.
    ASSERT_EQ(runtime->selections().provider(), AgentProvider::codex);

    // The message's whole handling, the checks after its answer included.
    qint64 updateID = 100;
    // Hands the message straight to the router and waits for the handling to end, instead of
    // queueing it for the bridge's polling. After it returns, a missing npm file means that no
    // check ran, not that one is still to come. It gives false if the update cannot be parsed or
    // the handling takes over 60 seconds.
    const auto route = [&](const QString& text) {
        QJsonObject sent = FakeBotAPIServer::messageUpdate(configuredChat, text, owner);
        // The two messages get the ids 101 and 102, so the second cannot pass for a repeat of the
        // first.
        sent.insert("update_id", ++updateID);
        const auto update = TelegramUpdate::fromJson(sent);
        return update && awaitTask(runtime->inboundRouter().route(*update, runtime->loadBridgeConfig()),
                                   std::chrono::seconds(60))
                             .has_value();
    };
    ASSERT_TRUE(route("hello"));
    EXPECT_EQ(lastText(), "Hello from the fake provider.");
    EXPECT_FALSE(QFile::exists(npmCalls)) << "npm ran after a registered CLI's answer";

    // Codex itself answers: its chat hears of the newer Codex.
    ASSERT_TRUE(runtime->selections().selectCustomProvider(std::nullopt, true));
    // Codex's answer is made up here without starting a program; the update check after it still
    // runs the npm script above.
    runtime->providerDispatch().setRunner(
        AgentProvider::codex, [](ProviderRunRequest, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
            CodexExecutionResult result;
            result.message = QStringLiteral("Hello from Codex.");
            co_return result;
        });
    ASSERT_TRUE(route("hello again"));
    QFile calls(npmCalls);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly)) << "Codex answered and no check ran";
    // The script adds a line per call, so equality with one line also shows that npm ran just
    // once.
    EXPECT_EQ(calls.readAll(), "outdated -g @openai/codex --json\n");
    // The offer follows the answer, so the newest text is the offer and no longer "Hello from
    // Codex."
    EXPECT_TRUE(lastText().startsWith("Codex CLI update is available.")) << lastText().toStdString();
}

} // namespace
} // namespace corvane::test
