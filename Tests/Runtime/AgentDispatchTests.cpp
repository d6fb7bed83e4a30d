#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Claude/ClaudeExecutor.h"
#include "Claude/ClaudeSettings.h"
#include "Codex/CodexAppServerExecutor.h"
#include "Commands/CancelFeature.h"
#include "CustomProviders/CustomProviderExecutor.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Endpoints/AntigravityExecutor.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Interactive/InteractiveMode.h"
#include "Interactive/TerminalLineReader.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/TUIRawCaptureSession.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Runtime/Prompt/AgentRunners.h"
#include "Runtime/Prompt/CustomProviderRunner.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/FakeMessagesServer.h"
#include "Support/HeldWork.h"
#include "Support/InstalledAgents.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <unistd.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString fakeAgy = testSourcePath(QStringLiteral("../Endpoints/Fixtures/agy"));

// A running bridge with one selected project, prompted through the fake Bot API.
class AgentDispatchTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // The login shell's environment is captured once per process; a capture here would carry this
        // test's HOME into every later agent run. A shell that fails leaves the capture empty.
        env.setVariable("SHELL", "/bin/false");
    }

    void start(const QJsonObject& extra = {}) {
        QJsonObject values = configured({{"telegram.chatID", QString::number(configuredChat)},
                                         {"telegram.allowedUserID", QString::number(owner)},
                                         {"telegram.lastUpdateID", 1}});
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values.insert(it.key(), it.value());
        settings = std::make_unique<InMemorySettingsStore>(values);
        runtime = makeRuntime(*settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
    }

    void prompt(const QString& text) {
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, owner));
    }

    bool waitForReply(const QString& reply, std::chrono::milliseconds deadline) {
        return QTest::qWaitFor(
            [&] {
                const auto sent = sentTo(configuredChat);
                return !sent.isEmpty() && sent.last().json.value("text").toString() == reply &&
                       !runtime->promptRunner().isExecuting();
            },
            int(deadline.count()));
    }

    QString lastSent() const {
        const auto sent = sentTo(configuredChat);
        return sent.isEmpty() ? QString() : sent.last().json.value("text").toString();
    }

    const QString project = env.root() + QStringLiteral("/project");
    std::unique_ptr<InMemorySettingsStore> settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(AgentDispatchTest, ClaudeAnswersAChatPromptWithTheMemoryBlockAsItsSystemPrompt) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    FakeMessagesServer model;
    const QJsonObject claudeSettings{{"env", QJsonObject{{"ANTHROPIC_BASE_URL", model.baseURL()},
                                                         {"ANTHROPIC_AUTH_TOKEN", "test-token"},
                                                         {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                                         {"DISABLE_AUTOUPDATER", "1"}}}};
    ASSERT_TRUE(QDir().mkpath(env.home() + "/.claude"));
    QFile file(env.home() + "/.claude/settings.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(claudeSettings).toJson());
    file.close();

    start({{ClaudeSettings::executablePath.name(), installedClaude}});
    runtime->selections().selectProvider(AgentProvider::claude, std::nullopt);
    prompt(QStringLiteral("hello"));
    ASSERT_TRUE(waitForReply(QStringLiteral("Hello from the fake model."), 120s)) << lastSent().toStdString();

    // The memory block reaches Claude twice: inside the envelope of the user's turn and at the end of
    // the system prompt.
    ASSERT_FALSE(model.requests.isEmpty());
    const QJsonObject body = model.requests.first().body;
    QStringList user;
    collectStrings(body.value("messages"), user);
    const QString envelope = user.join('\n');
    EXPECT_TRUE(envelope.contains("<USER_REQUEST>\nhello\n</USER_REQUEST>"))
        << envelope.left(400).toStdString();
    const QJsonArray system = body.value("system").toArray();
    ASSERT_FALSE(system.isEmpty());
    const QString appended = system.last().toObject().value("text").toString().trimmed().right(300);
    EXPECT_TRUE(envelope.contains(appended))
        << "the system prompt does not end with the memory block: " << appended.toStdString();
}

TEST_F(AgentDispatchTest, ClaudesDescribedMemoryCommandRunsWithoutAskingTheChat) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    // Claude gives its Bash calls a description, which it shows under the command.
    FakeMessagesServer model;
    model.toolCall = FakeMessagesServer::ToolCall{
        "Bash", {{"command", "CorvaneCLI memory search release"}, {"description", "Search project memory"}}};
    ASSERT_TRUE(pointClaudeAtFakeModel(env, model.baseURL()));
    start({{ClaudeSettings::executablePath.name(), installedClaude}});
    runtime->selections().selectProvider(AgentProvider::claude, std::nullopt);
    prompt(QStringLiteral("What does the memory say about the release?"));

    const auto asked = [&] {
        const auto sent = sentTo(configuredChat);
        return std::any_of(sent.begin(), sent.end(), [](const FakeBotRequest& request) {
            return request.json.value("text").toString().startsWith("Claude approval");
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return asked() || lastSent().startsWith("Hello from the fake model. Tool said: "); }, 120'000))
        << lastSent().toStdString();
    EXPECT_FALSE(asked()) << "the chat was asked about a plain memory command";
    EXPECT_TRUE(logContains(*runtime, "Auto-approved provider request: Claude approval -> Approve"));
}

TEST_F(AgentDispatchTest, ALocalModelAnswersHiWithoutTheDeliveryRules) {
    FakeChatCompletionsServer endpoint;
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"Hi ", "there"})};
    start();
    selectLocalModel(*settings, *runtime, endpoint.baseURL());
    prompt(QStringLiteral("hi"));
    ASSERT_TRUE(waitForReply(QStringLiteral("Hi there"), 30s)) << lastSent().toStdString();

    ASSERT_EQ(endpoint.requests.size(), 1);
    const QJsonArray messages = endpoint.requests.first().body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].toObject().value("content").toString().endsWith("name: demo\npath: " + project));
    const QString user = messages[1].toObject().value("content").toString();
    EXPECT_TRUE(user.contains("<USER_REQUEST>\nhi\n</USER_REQUEST>")) << user.toStdString();
    EXPECT_FALSE(user.contains("[Bridge delivery rules]")) << user.toStdString();
    EXPECT_EQ(user, user.trimmed());
}

// Six prompts of one chat at once, each answered after three seconds: four think at once and the others
// wait their turn, saying so in their live message (which shows what stands longer than its update
// delay), until one of the four has ended.
TEST_F(AgentDispatchTest, AChatsRunsBeyondFourWaitUntilAnEarlierOneHasEnded) {
    constexpr int prompts = PromptRunner::runsAtOncePerConversation + 2;
    const QString answer = QStringLiteral("Done.");
    FakeChatCompletionsServer endpoint;
    endpoint.replies = {FakeChatCompletionsServer::streamedText({answer})};
    endpoint.answerDelay = 3s;
    start();
    selectLocalModel(*settings, *runtime, endpoint.baseURL());
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    for (int i = 0; i < prompts; ++i)
        server.queueUpdate(
            FakeBotAPIServer::messageUpdate(configuredChat, QStringLiteral("question %1").arg(i), owner));

    const auto answered = [&] {
        const auto sent = sentTo(configuredChat);
        return int(std::count_if(sent.begin(), sent.end(),
                                 [&](const auto& request) { return request.json.value("text") == answer; }));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered() == prompts; }, 60'000)) << answered();
    EXPECT_EQ(endpoint.mostThinkingAtOnce, PromptRunner::runsAtOncePerConversation);
    const auto requests = server.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
        return request.json.value("text").toString().startsWith(QLatin1String("Queued: "));
    }));
}

// A cancel with many prompts waiting their turn is told once for what it ended: the running prompts end
// as cancelled, the waiting ones leave without a reply each, and their "Queued:" notices leave the chat
// together, a hundred to a call, not one a second at the chat's pace.
TEST_F(AgentDispatchTest, ACancelWithManyQueuedPromptsIsToldOnceAndCleansTheChatInAFewCalls) {
    constexpr int queued = 24;
    constexpr int prompts = PromptRunner::runsAtOncePerConversation + queued;
    FakeChatCompletionsServer endpoint;
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"Done."})};
    endpoint.answerDelay = 60s;
    start();
    selectLocalModel(*settings, *runtime, endpoint.baseURL());
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    for (int i = 0; i < prompts; ++i)
        server.queueUpdate(
            FakeBotAPIServer::messageUpdate(configuredChat, QStringLiteral("question %1").arg(i), owner));
    const QString chatID = QString::number(configuredChat);
    const auto notices = [&] {
        const auto messages = server.chatMessages(chatID);
        return std::count_if(messages.begin(), messages.end(),
                             [](const auto& message) { return message.text.startsWith("Queued: "); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices() == queued; }, 60'000)) << notices();
    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices() == 0; }, 60'000)) << notices();
    // The whole chat, until it is quiet.
    ASSERT_TRUE(holdQuietSpell([&] { return server.lastChatCallAt(); }, 2000ms));
    const qsizetype calls =
        server.requests("deleteMessage").size() + server.requests("deleteMessages").size();
    EXPECT_LE(calls, 8) << "the notices went one at a time";
    EXPECT_FALSE(server.requests("deleteMessages").isEmpty());
    QStringList sent;
    for (const auto& request : server.requests("sendMessage"))
        sent << request.json.value("text").toString();
    const int running = PromptRunner::runsAtOncePerConversation;
    const QString told = QStringLiteral("OpenAI Compatible cancel signal sent. Cancelled %1 running and %2 "
                                        "waiting prompts.")
                             .arg(running)
                             .arg(queued);
    EXPECT_EQ(sent.count(told), 1) << sent.join(" | ").toStdString();
    EXPECT_EQ(sent.count("OpenAI Compatible run cancelled."), running) << sent.join(" | ").toStdString();
    EXPECT_EQ(sent.size(), running + 1) << sent.join(" | ").toStdString();
    EXPECT_EQ(runtime->promptRunner().runsACancelEnds(std::nullopt).waiting, 0);
}

// Stops the stand-in agent's runs when the runtime cancels.
struct StandInStop : CancellableExecutor {
    QCoro::Task<void> cancelAll() override {
        std::exchange(stop, OneShot<bool>()).fulfil(true);
        co_return;
    }
    OneShot<bool> stop;
};

// A run of the stand-in agent: it answers at once when `atOnce`, else once it is stopped.
QCoro::Task<ProviderRunResult> answerOrWaitForTheStop(OneShot<bool> stop, bool atOnce) {
    if (!atOnce)
        co_await std::move(stop);
    if (!atOnce)
        co_return std::unexpected(ProviderRunError{QStringLiteral("cancelled"), true});
    CodexExecutionResult result;
    result.message = QStringLiteral("Next answered.");
    co_return result;
}

// Where the prompts, the cancel and the next prompt are typed; the chat follows the window's runs and the
// terminal's.
enum class CancelFront { chat, window, terminal };

class CancelledQueueTest : public AgentDispatchTest, public ::testing::WithParamInterface<CancelFront> {
protected:
    void TearDown() override {
        // The terminal is left at its prompt, as a person leaves it.
        if (terminal) {
            writeToTerminal("q");
            EXPECT_TRUE(QTest::qWaitFor([&] { return terminalOutput.endsWith("Bye.\n"); }, otherProcessWait))
                << terminalOutput.toStdString();
            terminal.reset();
            lines.reset();
        }
        for (int& end : terminalInput)
            if (end >= 0)
                ::close(std::exchange(end, -1));
        AgentDispatchTest::TearDown();
    }

    // The terminal front as a person meets it: its prompt loop reads what is typed through its line
    // reader, the one that goes on reading while a line runs.
    void openTerminal() {
        ASSERT_EQ(::pipe(terminalInput), 0);
        lines = std::make_unique<TerminalLineReader>(terminalInput[0]);
        terminal = std::make_unique<InteractiveMode>(
            runtime->terminalFront(), *lines,
            InteractiveMode::Terminal{[this](const QString& text) { terminalOutput += text; }, [] {}});
        terminal->run(); // goes on until "q" is typed
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminalOutput.endsWith("\n> "); }, otherProcessWait))
            << terminalOutput.toStdString();
    }
    void writeToTerminal(const QString& text) {
        const QByteArray line = text.toUtf8() + '\n';
        ASSERT_EQ(::write(terminalInput[1], line.data(), size_t(line.size())), line.size());
    }

    void type(const QString& text) {
        switch (GetParam()) {
        case CancelFront::chat:
            server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, owner));
            return;
        case CancelFront::window:
            [](QPointer<WindowFront> window, QString text) -> QCoro::Task<void> {
                co_await window->submitText(text, std::nullopt);
            }(&runtime->windowFront(), text);
            return;
        case CancelFront::terminal:
            writeToTerminal(text);
            return;
        }
    }

    // The prompt that runs and the `queued` that wait behind it; how many "Queued:" notices the chat shows
    // for them. The terminal runs one line at a time: its line waits for the agent behind a prompt of the
    // chat, which the terminal's cancel stops, and the prompts typed meanwhile wait in the terminal.
    int typePrompts(int queued) {
        if (GetParam() != CancelFront::terminal) {
            for (int i = 0; i <= queued; ++i)
                type(QStringLiteral("question %1").arg(i));
            return queued;
        }
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "question 0", owner));
        EXPECT_TRUE(QTest::qWaitFor([&] { return agentRuns == 1; }, otherProcessWait));
        type("question 1");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto messages = server.chatMessages(QString::number(configuredChat));
                return std::any_of(messages.begin(), messages.end(),
                                   [](const auto& message) { return message.text.startsWith("Queued: "); });
            },
            otherProcessWait));
        for (int i = 2; i <= queued; ++i)
            type(QStringLiteral("question %1").arg(i));
        return 1;
    }

    std::unique_ptr<TerminalLineReader> lines;
    std::unique_ptr<InteractiveMode> terminal;
    int terminalInput[2] = {-1, -1};
    QString terminalOutput;
    // The runs the stand-in agent was asked for.
    int agentRuns = 0;
};

// What the user asks after a cancel never waits behind the removal of the "Queued:" notices the cancel
// made obsolete: those leave the chat after it, every one, however long Telegram refuses them meanwhile.
TEST_P(CancelledQueueTest, WhatIsAskedAfterACancelGoesBeforeTheNoticesItMadeObsoleteLeave) {
    start();
    ChatOutbox::Policy policy = runtime->outbox().policy();
    policy.firstWait = 200ms;
    policy.longestWait = 1000ms;
    runtime->outbox().setPolicy(policy);
    StandInStop stop;
    runtime->addCancellableExecutor(&stop);
    runtime->providerDispatch().setRunner(
        AgentProvider::codex, [this, &stop](ProviderRunRequest request, ProviderModelRoute) {
            ++agentRuns;
            return answerOrWaitForTheStop(stop.stop, request.agentPrompt.contains("the next one"));
        });
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    if (GetParam() == CancelFront::terminal) {
        ASSERT_NO_FATAL_FAILURE(openTerminal());
    }
    constexpr int queued = 8;
    const int noticed = typePrompts(queued);
    const QString chatID = QString::number(configuredChat);
    const auto shown = [&](const std::function<bool(const QString&)>& matches) {
        QList<qint64> ids;
        for (const auto& message : server.chatMessages(chatID))
            if (matches(message.text))
                ids << message.messageID;
        return ids;
    };
    const auto isNotice = [](const QString& text) { return text.startsWith("Queued: "); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(isNotice).size() == noticed; }, 60'000));
    // Telegram fails every removal of a notice for now, as in a passing trouble, until the next prompt's
    // answer is in.
    const QList<qint64> noticeList = shown(isNotice);
    const QSet<qint64> notices(noticeList.begin(), noticeList.end());
    auto refusing = std::make_shared<bool>(true);
    const auto namesANotice = [refusing, notices](const FakeBotRequest& request) {
        QList<qint64> ids{request.json.value("message_id").toInteger()};
        for (const QJsonValue& id : request.json.value("message_ids").toArray())
            ids << id.toInteger();
        return *refusing &&
               std::any_of(ids.begin(), ids.end(), [&](qint64 id) { return notices.contains(id); });
    };
    for (const char* method : {"deleteMessage", "deleteMessages"})
        server.refuse(FakeBotAPIServer::CallFilter{method, namesANotice, -1},
                      FakeBotReply::telegramError(500, "Internal Server Error"));
    type("/cancel");
    const QString told =
        QStringLiteral("Codex cancel signal sent. Cancelled 1 running and %1 waiting prompts.").arg(queued);
    // The terminal prints its cancel's answer; the chat and the window answer in the chat.
    const auto toldOnTheFront = [&] {
        return GetParam() == CancelFront::terminal
                   ? int(terminalOutput.count(told))
                   : int(shown([&](const QString& text) { return text == told; }).size());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return toldOnTheFront() > 0; }, otherProcessWait))
        << terminalOutput.toStdString();
    type("the next one");
    const auto isAnswer = [](const QString& text) { return text == "Next answered."; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(isAnswer).isEmpty(); }, otherProcessWait))
        << "the answer waited behind the notices' removal";
    *refusing = false;

    // The whole chat, until it is quiet: every notice went, after the answer, and nothing else did.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(isNotice).isEmpty(); }, 60'000));
    ASSERT_TRUE(holdQuietSpell([&] { return server.lastChatCallAt(); }, 2000ms));
    QStringList bot;
    for (const auto& message : server.chatMessages(chatID))
        if (!message.text.startsWith("question ") && message.text != "/cancel" &&
            message.text != "the next one" && !message.text.startsWith(QStringLiteral("📱 app\n")) &&
            !message.text.endsWith(QLatin1String(" is now online.")))
            bot << message.text;
    bot.sort();
    QStringList expected{"Codex run cancelled.", "Next answered."};
    if (GetParam() != CancelFront::terminal)
        expected << told;
    expected.sort();
    EXPECT_EQ(bot, expected) << bot.join(" | ").toStdString();
    EXPECT_EQ(toldOnTheFront(), 1) << terminalOutput.toStdString();
    EXPECT_EQ(agentRuns, 2) << "a prompt the cancel ended ran";
    if (GetParam() == CancelFront::terminal) {
        EXPECT_EQ(terminalOutput.count("Next answered."), 1) << terminalOutput.toStdString();
        EXPECT_FALSE(terminalOutput.contains("run cancelled.")) << terminalOutput.toStdString();
    }
    EXPECT_TRUE(runtime->outbox().isIdle());
}

INSTANTIATE_TEST_SUITE_P(Fronts, CancelledQueueTest,
                         ::testing::Values(CancelFront::chat, CancelFront::window, CancelFront::terminal),
                         [](const ::testing::TestParamInfo<CancelFront>& info) {
                             switch (info.param) {
                             case CancelFront::chat:
                                 return "Chat";
                             case CancelFront::window:
                                 return "Window";
                             case CancelFront::terminal:
                                 return "Terminal";
                             }
                             return "";
                         });

TEST_F(AgentDispatchTest, AntigravityAnswersAChatPromptInTheProjectFolder) {
    const QString bin = env.root() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(fakeAgy, bin + "/agy"));
    env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
    const QString record = env.root() + QStringLiteral("/agy-record");
    env.setVariable("FAKE_AGY_RECORD", record.toUtf8());
    env.setVariable("FAKE_AGY_STDOUT", "Hello from agy.");

    start();
    // Antigravity is chosen through its built-in provider entry.
    runtime->selections().selectCustomProvider(
        CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);
    ASSERT_EQ(runtime->selections().provider(), AgentProvider::antigravity);
    prompt(QStringLiteral("hello"));
    ASSERT_TRUE(waitForReply(QStringLiteral("Hello from agy."), 30s)) << lastSent().toStdString();

    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QStringList started = QString::fromUtf8(recorded.readAll()).split(QChar(0), Qt::SkipEmptyParts);
    ASSERT_GE(started.size(), 3);
    EXPECT_EQ(QFileInfo(started.first()).canonicalFilePath(), QFileInfo(project).canonicalFilePath());
    EXPECT_FALSE(started.contains("--dangerously-skip-permissions"));
    EXPECT_EQ(started[started.size() - 2], "--print");
    EXPECT_TRUE(started.last().contains("<USER_REQUEST>\nhello\n</USER_REQUEST>"));
}

// A program standing in for an agent's CLI: `body` as a shell script, made executable.
QString standIn(const QString& path, const QString& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Whatever the agent, a run the user cancels once its program (or request) is under way is told as
// cancelled, in that agent's words: never as a failure with the exit status the stop left (15 for a
// program killed by the signal, 143 for one that catches it, as node does), nor as a reply made of what
// it had said so far.
TEST_F(AgentDispatchTest, ACancelledRunIsToldCancelledWhateverTheAgentAndHowItsProgramEnded) {
    const QString started = env.root() + QStringLiteral("/started");
    const QString bin = env.root() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(fakeAgy, bin + "/agy"));
    env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
    env.setVariable("FAKE_AGY_RECORD", started.toUtf8());
    env.setVariable("FAKE_AGY_STDOUT", "Half an answer");
    env.setVariable("FAKE_AGY_SLEEP", "30");
    // Claude's stream-json: the session's start, and a first piece of the answer.
    const QString claudeInit = R"(echo '{"type":"system","subtype":"init","session_id":"s1"}')";
    const QString claudeSaid = R"(echo '{"type":"assistant","session_id":"s1","message":{"content":[)"
                               R"({"type":"text","text":"Half an answer"}]}}')";
    const QString touch = "touch " + started;
    FakeChatCompletionsServer endpoint;
    endpoint.replies = {{200, {FakeChatCompletionsServer::deltaEvent("Half an answer")}, true}};
    start();
    LocalLLMModelStore(*settings).saveConfiguredModel(
        {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
    CustomProviderProbeResult probe;
    probe.detectedPreset = CustomProviderPreset::printStdin;
    const auto mine =
        awaitTask(runtime->customProviderStore().add(
                      "Mine",
                      standIn(bin + "/mine", QStringList{touch, "echo working", "sleep 30"}.join('\n')),
                      probe))
            .value();
    ASSERT_TRUE(mine);
    const auto claude = [&](const QString& script) {
        (void)ClaudeSettings::executablePath.write(*settings, script);
        runtime->selections().selectProvider(AgentProvider::claude, std::nullopt);
    };

    struct Case {
        const char* name;
        std::function<void()> select;
        QString reply;
    };
    const Case cases[] = {
        {"Claude killed by the signal",
         [&] {
             claude(standIn(bin + "/claude-killed", QStringList{claudeInit, touch, "sleep 30"}.join('\n')));
         },
         "Claude run cancelled."},
        {"Claude catching the signal after half an answer",
         [&] {
             claude(
                 standIn(bin + "/claude-catching", QStringList{claudeInit, claudeSaid, "trap 'exit 143' TERM",
                                                               touch, "sleep 30 &", "wait"}
                                                       .join('\n')));
         },
         "Claude run cancelled."},
        {"Antigravity",
         [&] {
             runtime->selections().selectCustomProvider(
                 CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);
         },
         "Antigravity run cancelled."},
        // A registered provider's runs are told under its own name, whichever agent it was chosen beside.
        {"a registered CLI provider",
         [&] {
             runtime->selections().selectProvider(AgentProvider::codex, std::nullopt);
             runtime->selections().selectCustomProvider(mine->id, true);
         },
         "Mine run cancelled."},
        {"a local model",
         [&] {
             runtime->selections().selectProvider(AgentProvider::localLLM, std::nullopt);
             runtime->selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
         },
         "OpenAI Compatible run cancelled."},
    };
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(started);
        c.select();
        const qsizetype before = sentTo(configuredChat).size();
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(started) || !endpoint.requests.isEmpty(); }, otherProcessWait));
        endpoint.requests.clear();
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
        const auto sent = [&] {
            QStringList texts;
            for (const auto& request : sentTo(configuredChat).mid(before))
                texts << request.json.value("text").toString();
            return texts;
        };
        // The cancel's own acknowledgement may come before or after the run's end.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return sent().contains(c.reply) && !runtime->promptRunner().isExecuting(); }, 20'000))
            << sent().join(" | ").toStdString();
        EXPECT_EQ(sent().count(c.reply), 1) << sent().join(" | ").toStdString();
        EXPECT_EQ(sent().filter("failed").size(), 0) << sent().join(" | ").toStdString();
    }
}

// With nothing running, a cancel says so rather than name the picked agent as if it had stopped it.
TEST_F(AgentDispatchTest, ACancelWithNothingRunningSaysSo) {
    start();
    runtime->selections().selectProvider(AgentProvider::localLLM, std::nullopt);
    prompt(QStringLiteral("/cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    EXPECT_EQ(lastSent(), CancelFeature::nothingRunningText);
}

// Who cancels, and how.
enum class Canceller { chatTyped, terminalTyped, terminalInterrupt, windowTyped };

// A prompt of the chat runs on a registered CLI while a prompt from each front (the chat, the terminal,
// the window) waits for that CLI. A cancel from one front stops the running prompt, whoever started it,
// and takes that front's own waiting prompt out of the line, saying so once; the other fronts' prompts
// stay and run in their turn.
TEST_F(AgentDispatchTest, ACancelStopsTheRunningPromptButDropsOnlyItsOwnFrontsWaitingOnes) {
    const QString bin = env.root() + QStringLiteral("/bin");
    const QString record = env.root() + QStringLiteral("/asked");
    ASSERT_TRUE(QDir().mkpath(bin));
    // Notes the request it was given; the running prompt takes its time, the others answer at once.
    const QString script =
        QStringList{"prompt=$(cat)",
                    "asked=$(printf '%s\\n' \"$prompt\" | sed -n '/^<USER_REQUEST>$/{n;p;q;}')",
                    "echo \"$asked\" >> " + record, "case \"$asked\" in running*) sleep 30;; esac",
                    "echo \"Answered $asked\""}
            .join('\n');
    start();
    CustomProviderProbeResult probe;
    probe.detectedPreset = CustomProviderPreset::printStdin;
    const auto mine =
        awaitTask(runtime->customProviderStore().add("Mine", standIn(bin + "/mine", script), probe)).value();
    ASSERT_TRUE(mine);
    runtime->selections().selectProvider(AgentProvider::codex, std::nullopt);
    runtime->selections().selectCustomProvider(mine->id, true);
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));

    const auto asked = [&] {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    };
    const auto chatTexts = [&](qsizetype from) {
        QStringList texts;
        for (const auto& request : sentTo(configuredChat).mid(from))
            texts << request.json.value("text").toString();
        return texts;
    };
    // What the terminal and the window answered, as their submissions came back, and what the window
    // showed.
    auto answered = std::make_shared<QStringList>();
    QStringList shownInWindow;
    QObject::connect(
        runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
        [&shownInWindow](const BridgeSurfaceEvent& event) { shownInWindow << event.message.text; });
    const auto keep = [answered](QString front, QCoro::Task<BridgeSurfaceActionOutcome> task) {
        [](QString front, QCoro::Task<BridgeSurfaceActionOutcome> task,
           std::shared_ptr<QStringList> answered) -> QCoro::Task<void> {
            const auto outcome = co_await std::move(task);
            QStringList texts;
            for (const auto& message : outcome.appended)
                texts << message.text;
            answered->append(front + ": " + texts.join(" / "));
        }(std::move(front), std::move(task), answered);
    };

    struct Case {
        const char* name;
        Canceller canceller;
        // The waiting prompt the cancel drops; the other two run after it.
        QString dropped;
    };
    const Case cases[] = {
        {"a chat /cancel", Canceller::chatTyped, "chat"},
        {"a terminal /cancel", Canceller::terminalTyped, "terminal"},
        {"Ctrl-C at the terminal", Canceller::terminalInterrupt, "terminal"},
        {"a window /cancel", Canceller::windowTyped, "window"},
    };
    const QString told = "Mine cancel signal sent. Cancelled 1 running and 1 waiting prompts.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record);
        answered->clear();
        shownInWindow.clear();
        const qsizetype before = sentTo(configuredChat).size();
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "running", owner));
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == QStringList{"running"}; }, otherProcessWait))
            << asked().join(" | ").toStdString() << " / " << chatTexts(before).join(" | ").toStdString();
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "chat", owner));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return runtime->promptRunner().runsACancelEnds(std::nullopt).waiting == 1; },
            otherProcessWait));
        keep("terminal", runtime->terminalFront().submitLine("terminal"));
        keep("window", runtime->windowFront().submitText("window", std::nullopt));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return runtime->promptRunner().runsACancelEnds(std::nullopt).waiting == 3; },
            otherProcessWait));

        switch (c.canceller) {
        case Canceller::chatTyped:
            server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
            break;
        case Canceller::terminalTyped:
            keep("terminal cancel", runtime->terminalFront().submitLine("/cancel"));
            break;
        case Canceller::terminalInterrupt: {
            bool interrupted = false;
            auto interrupting = runtime->terminalFront().cancelRunningInput();
            auto watching = interrupting.then([&interrupted] { interrupted = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return interrupted; }, otherProcessWait));
            break;
        }
        case Canceller::windowTyped:
            keep("window cancel", runtime->windowFront().submitText("/cancel", std::nullopt));
            break;
        }
        QStringList survivors{"chat", "terminal", "window"};
        survivors.removeOne(c.dropped);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return asked() == QStringList{"running"} + survivors &&
                       !runtime->promptRunner().isExecuting();
            },
            otherProcessWait))
            << asked().join(" | ").toStdString();
        const auto everythingShown = [&] {
            return chatTexts(before).join(" | ") + " | " + answered->join(" | ") + " | " +
                   shownInWindow.join(" | ");
        };
        // The chat goes at Telegram's pace, so a quiet spell alone could end between two of its pieces. Each
        // answer's copy in the chat counts too: a window's copy waits for its turn after the window shows it,
        // and one still on its way would land in the next case's chat.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QString shown = everythingShown();
                const QStringList chat = chatTexts(before);
                return chat.contains("Mine run cancelled.") &&
                       std::all_of(survivors.cbegin(), survivors.cend(), [&](const QString& survivor) {
                           return shown.contains("Answered " + survivor) &&
                                  chat.contains("Answered " + survivor);
                       });
            },
            otherProcessWait))
            << everythingShown().toStdString();
        holdQuietSpell([&] { return server.lastChatCallAt(); }, [&] { return answered->size(); }, 1000ms);
        EXPECT_EQ(asked(), QStringList{"running"} + survivors);

        // The running prompt ends as cancelled; the dropped one ends without a word of its own.
        const QStringList chat = chatTexts(before);
        EXPECT_EQ(chat.count("Mine run cancelled."), 1) << chat.join(" | ").toStdString();
        const QString shownAnswers = everythingShown();
        EXPECT_FALSE(shownAnswers.contains("Answered " + c.dropped)) << shownAnswers.toStdString();
        for (const QString& survivor : survivors)
            EXPECT_TRUE(shownAnswers.contains("Answered " + survivor)) << shownAnswers.toStdString();
        if (c.canceller == Canceller::chatTyped) {
            EXPECT_EQ(chat.count(told), 1) << chat.join(" | ").toStdString();
        } else if (c.canceller == Canceller::terminalTyped) {
            EXPECT_TRUE(answered->contains("terminal cancel: " + told))
                << answered->join(" | ").toStdString();
        } else if (c.canceller == Canceller::windowTyped) {
            EXPECT_EQ(shownInWindow.count(told), 1) << shownInWindow.join(" | ").toStdString();
        }
    }
}

// Starts a run on a fresh executor that `make` builds, then cancels it or lets the executor go: neither the
// start nor the end waits for what the launch asks of other programs, which `questions` holds until the
// run has ended.
template <typename Executor>
void expectNoWaitForTheLaunchsQuestions(
    const std::function<std::unique_ptr<Executor>(const HeldWork&)>& make,
    const std::function<QCoro::Task<ProviderRunResult>(Executor&)>& start) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "executor gone");
        const HeldWork questions;
        std::unique_ptr<Executor> executor = make(questions);
        auto running = start(*executor);
        EXPECT_EQ(questions.finished(), 0) << "the main thread waited";
        if (cancel)
            executor->cancel();
        else
            executor.reset();
        const auto ended = awaitTask(std::move(running), 10s);
        EXPECT_EQ(questions.finished(), 0) << "the end waited";
        questions.release();
        ASSERT_TRUE(ended && !*ended);
        if (cancel) {
            EXPECT_TRUE(ended->error().cancelled) << ended->error().message.toStdString();
        }
    }
}

// Whatever the agent, what its launch asks of other programs (the CLI's lookup, which may start a login
// shell, and the login shell's environment) may take seconds: it holds neither the main thread, where the
// window draws, nor a cancel.
TEST_F(AgentDispatchTest, WhatALaunchAsksOfOtherProgramsHoldsNeitherTheMainThreadNorACancel) {
    const auto slowPath = [](const HeldWork& questions) {
        return [questions] {
            questions.run();
            return std::optional<QString>(QStringLiteral("/bin/true"));
        };
    };
    ProviderRunRequest request;
    request.agentPrompt = QStringLiteral("hello");
    request.workingDirectory = env.root();
    {
        SCOPED_TRACE("Codex");
        expectNoWaitForTheLaunchsQuestions<CodexAppServerExecutor>(
            [&](const HeldWork& questions) {
                CodexAppServerExecutor::Options options;
                options.executableLookup = slowPath(questions);
                return std::make_unique<CodexAppServerExecutor>(options);
            },
            [&](CodexAppServerExecutor& executor) { return codexAgentRunner(executor)(request, {}); });
    }
    {
        SCOPED_TRACE("Claude");
        expectNoWaitForTheLaunchsQuestions<ClaudeExecutor>(
            [&](const HeldWork& questions) {
                ClaudeExecutor::Options options;
                options.executableLookup = slowPath(questions);
                options.hookRootDirectory = env.root() + QStringLiteral("/hooks");
                return std::make_unique<ClaudeExecutor>(options);
            },
            [&](ClaudeExecutor& executor) { return claudeAgentRunner(executor)(request, {}); });
    }
    {
        SCOPED_TRACE("Antigravity");
        expectNoWaitForTheLaunchsQuestions<AntigravityExecutor>(
            [&](const HeldWork& questions) {
                AntigravityExecutor::Options options;
                options.executableLookup = slowPath(questions);
                return std::make_unique<AntigravityExecutor>(options);
            },
            [&](AntigravityExecutor& executor) { return antigravityAgentRunner(executor)(request, {}); });
    }
    {
        SCOPED_TRACE("a registered CLI provider");
        CustomProviderDefinition mine;
        mine.id = QUuid::createUuid();
        mine.name = QStringLiteral("Mine");
        mine.command = QStringLiteral("true");
        mine.detectedPreset = CustomProviderPreset::printStdin;
        request.customExecutorDefinition = mine.id;
        expectNoWaitForTheLaunchsQuestions<CustomProviderExecutor>(
            [&](const HeldWork& questions) {
                CustomProviderExecutor::Options options;
                options.launch.environment = [questions] {
                    questions.run();
                    return currentProcessEnvironment();
                };
                return std::make_unique<CustomProviderExecutor>(options);
            },
            [&](CustomProviderExecutor& executor) {
                return customProviderRunner(executor,
                                            [mine](const QUuid&) { return std::optional(mine); })(request);
            });
    }
}

// The runner alone: what the chat path cannot reach because a run is refused before dispatch.
TEST_F(AgentDispatchTest, AntigravityRefusesASecondRunAndEndsTheRawCaptureWithTheFailure) {
    env.setVariable("FAKE_AGY_SLEEP", "30");
    env.setVariable("FAKE_AGY_STDERR", "stopped");
    AntigravityExecutor::Options options;
    options.executableLookup = [] { return std::optional<QString>(fakeAgy); };
    AntigravityExecutor executor(std::move(options));
    const auto runner = antigravityAgentRunner(executor);
    TUIRawCaptureSession rawLog(
        TUIRawCaptureMetadata::forAgent(AgentProvider::antigravity, {"agy", "prompt"}, project));
    ProviderRunRequest request;
    request.provider = AgentProvider::antigravity;
    request.agentPrompt = QStringLiteral("work");
    request.workingDirectory = env.root();
    request.rawLog = &rawLog;
    request.bypassApprovalsAndSandbox = true;
    auto first = runner(request, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return executor.isRunning(); }, otherProcessWait));

    ProviderRunRequest second = request;
    second.rawLog = nullptr;
    const auto refused = awaitTask(runner(second, {}));
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().description(), AntigravityExecutorError::alreadyRunning().description());
    EXPECT_TRUE(executor.isRunning()) << "the refusal leaves the running process alone";

    executor.cancel();
    const auto stopped = awaitTask(std::move(first), 10s);
    ASSERT_TRUE(stopped && !*stopped);
    EXPECT_TRUE(rawLog.hasEnded());
}

// A Claude whose version text holds no number has no version to show: the chat's agent settings name
// Claude alone rather than the text as a version.
TEST_F(AgentDispatchTest, AClaudeVersionTextWithoutANumberShowsNoVersion) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString bin = env.root() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    (void)ClaudeSettings::executablePath.write(
        *settings,
        standIn(bin + "/claude", "[ \"$1\" = --version ] && echo 'Claude Code (nightly build)'\nexit 0"));
    runtime->selections().selectProvider(AgentProvider::claude, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(prompt(QStringLiteral("/agent_settings")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastSent().startsWith(QLatin1String("Agent settings")); }, 60'000))
        << lastSent().toStdString();
    EXPECT_EQ(lastSent().section('\n', 0, 0), QStringLiteral("Agent settings — Claude"))
        << lastSent().toStdString();
}

} // namespace
} // namespace corvane::test
