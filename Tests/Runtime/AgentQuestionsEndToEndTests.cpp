/*
 * Plays an agent that stops mid-turn to ask something, and follows the question to the chat and
 * the answer back. Each test scripts the fake app-server's turn, then starts a run whose request
 * handler passes questions to the runtime's decision service. The question surfaces as a chat
 * message with buttons; the test queues a tap or a text as the owner's update, which the polling
 * bridge picks up. The reply the app-server receives is compared whole, and the run must then end.
 * The script has to be set before the run starts, and the answer queued only once the question is
 * shown.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The Codex executor against the fake app-server, with the runtime's decision service as its question
// handler: what a prompt run of the chat does when the agent stops to ask.
class AgentQuestionsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->startBridge();
        // A first poll shows the bridge is listening before a test starts a run or queues an
        // update.
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
        executor = std::make_unique<CodexAppServerExecutor>(fakeCodexExecutorOptions(codex, env.root()));
    }

    // Returns while the run is still under way, so the agent can wait on its question as the test
    // answers it; the waits in the tests keep the event loop turning.
    void startRun() {
        CodexRunRequest request;
        request.prompt = "Build it";
        request.workingDirectory = env.root();
        request.sandbox = CodexSandboxMode::workspaceWrite;
        const BridgeConfig config = runtime->loadBridgeConfig();
        const QString chat = QString::number(configuredChat);
        // The handler outlives this call, so it holds its own copies of the settings read at the
        // start and of the chat id.
        request.serverRequestHandler = [this, config, chat](CodexUserInputRequest question) {
            return runtime->providerDecisions().requestDecision(question, config, chat);
        };
        // The continuation shares ownership of the flag. It tells that the run returned, not with
        // what result.
        finished = std::make_shared<bool>(false);
        running = executor->run(std::move(request)).then([done = finished](auto) { *done = true; });
    }

    // The buttons of the newest question in the chat, and that message's id.
    std::pair<QStringList, qint64> shownQuestion() {
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto sent = sentTo(configuredChat);
                return !sent.isEmpty() && sent.last().json.contains("reply_markup");
            },
            otherProcessWait));
        QStringList ids;
        // Takes the first button of each row, so an index into the result is a row number.
        for (const auto& row : sentTo(configuredChat)
                                   .last()
                                   .json.value("reply_markup")
                                   .toObject()
                                   .value("inline_keyboard")
                                   .toArray())
            ids << row.toArray()[0].toObject().value("callback_data").toString();
        return {ids, server.lastMessageID()};
    }

    // Declared before the runtime built on it, so it is destroyed after it; likewise the fake
    // app-server outlives the executor.
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    FakeCodexAppServer codex;
    std::unique_ptr<CodexAppServerExecutor> executor;
    std::shared_ptr<bool> finished;
    QCoro::Task<void> running;
};

TEST_F(AgentQuestionsTest, CommandApprovalTappedInTheChatReachesTheAgent) {
    codex.turnScript = {QJsonObject{{"id", 70},
                                    {"method", "item/commandExecution/requestApproval"},
                                    {"params", QJsonObject{{"command", "make install"}, {"cwd", "/work"}}}},
                        FakeCodexAppServer::turnCompleted()};
    startRun();
    const auto [buttons, questionID] = shownQuestion();
    // Guards the index below: the second of four rows is the one tapped.
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_TRUE(buttons[1].startsWith("ap:") && buttons[1].endsWith(":session"));
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, buttons[1], questionID));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codex.receivedReplies().isEmpty(); }, otherProcessWait));
    // The reply carries the request's own id, 70, and the ":session" button becomes
    // "acceptForSession".
    EXPECT_EQ(codex.receivedReplies()[0],
              (QJsonObject{{"id", 70}, {"result", QJsonObject{{"decision", "acceptForSession"}}}}));
    // A delivered reply alone would not show that the turn went on to its end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return *finished; }, otherProcessWait));
}

TEST_F(AgentQuestionsTest, FreeTextQuestionIsAnsweredByTheNextMessage) {
    codex.turnScript = {QJsonObject{{"id", 71},
                                    {"method", "item/tool/requestUserInput"},
                                    {"params", QJsonObject{{"questions", QJsonArray{QJsonObject{
                                                                             {"id", "colour"},
                                                                             {"header", "Colour"},
                                                                             {"question", "Which colour?"},
                                                                         }}}}}},
                        FakeCodexAppServer::turnCompleted()};
    startRun();
    (void)shownQuestion();
    // Queued after the question is shown, so that this plain message, which names no question, is
    // taken as its answer.
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "blue", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codex.receivedReplies().isEmpty(); }, otherProcessWait));
    // "blue" comes back as a one-element list under the question's id, "colour", with request id
    // 71.
    EXPECT_EQ(codex.receivedReplies()[0],
              (QJsonObject{
                  {"id", 71},
                  {"result",
                   QJsonObject{{"answers",
                                QJsonObject{{"colour", QJsonObject{{"answers", QJsonArray{"blue"}}}}}}}}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *finished; }, otherProcessWait));
}

} // namespace
} // namespace corvane::test
