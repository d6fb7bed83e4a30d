#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Support/AwaitTask.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"

#include <QJsonArray>
#include <csignal>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Where the prompt was typed, and how its agent's run ends while the agent's question is still open.
enum class Front { chat, window, terminal };
struct RunEndCase {
    const char* name;
    Front front = Front::chat;
    // The agent's process died (the run fails); otherwise the agent finished its turn with an answer.
    bool agentDies = true;
    // Codex itself asks, through its app-server, and that server is killed while the question is open.
    bool codex = false;
};

CodexUserInputRequest heldCallApproval() {
    using Decision = CodexUserDecision;
    return {"Claude command approval",
            "Claude wants to run a command.\ncommand: make install",
            {{"accept", "Approve once", {Decision::Accept{}}},
             {"session", "Approve session", {Decision::AcceptForSession{}}},
             {"decline", "Deny", {Decision::Decline{}}},
             {"cancel", "Cancel turn", {Decision::Cancel{}}}},
            std::nullopt,
            std::nullopt};
}

// An agent that puts a held call to the user, as Claude's hook does, and whose run ends before the
// answer: the asking goes on by itself, as the hook's does after its Claude is gone.
QCoro::Task<ProviderRunResult> askThenEnd(ProviderRunRequest request, OneShot<bool> ends,
                                          std::shared_ptr<std::optional<CodexUserDecision>> answered) {
    request.decisionHandler(heldCallApproval()).then([answered](CodexUserDecision decision) {
        *answered = decision;
    });
    const bool dies = (co_await std::move(ends)).value_or(true);
    if (dies)
        co_return std::unexpected(ProviderRunError{QStringLiteral("Claude exited with status 137.")});
    CodexExecutionResult result;
    result.message = QStringLiteral("Done without running it.");
    co_return result;
}

// A line the terminal waits for until the test gives it up.
QCoro::Task<std::optional<QString>> lineTyped(OneShot<std::optional<QString>> line) {
    co_return (co_await std::move(line)).value_or(std::nullopt);
}

// A prompt whose agent asks for an approval and ends before anyone answers: the question is shown closed
// wherever it was shown, and its old buttons answer nothing.
class RunEndQuestionTest : public RuntimeTest, public ::testing::WithParamInterface<RunEndCase> {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events.append(event); });
        runtime->cliSurface().setTerminal(
            {[this](const QString& line) { printedOnTerminal << line; },
             [this] { return lineTyped(typed = OneShot<std::optional<QString>>()); },
             [this] { typed.fulfil(std::nullopt); }});
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
        if (GetParam().codex) {
            codexServer.turnScript = {
                QJsonObject{{"id", 70},
                            {"method", "item/commandExecution/requestApproval"},
                            {"params", QJsonObject{{"command", "make install"}, {"cwd", "/work"}}}}};
            codex =
                std::make_unique<CodexAppServerExecutor>(fakeCodexExecutorOptions(codexServer, env.root()));
            runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(*codex));
            return;
        }
        runtime->providerDispatch().setRunner(
            AgentProvider::codex,
            [ends = agentEnds, answered = answered](ProviderRunRequest request, ProviderModelRoute) {
                return askThenEnd(std::move(request), ends, answered);
            });
    }

    // Whether the chat or the window was told what failed, as the front the prompt came from.
    bool failureTold(const QString& failure) const {
        if (GetParam().front == Front::window)
            return std::any_of(events.begin(), events.end(), [&](const BridgeSurfaceEvent& event) {
                return event.message.text.contains(failure);
            });
        for (const auto& sent : server.requests("sendMessage"))
            if (sent.json.value("text").toString().contains(failure))
                return true;
        return false;
    }

    static QStringList buttonData(const QJsonObject& sent) {
        QStringList data;
        for (const auto& row : sent.value("reply_markup").toObject().value("inline_keyboard").toArray())
            for (const auto& button : row.toArray())
                data << button.toObject().value("callback_data").toString();
        return data;
    }

    // The chat's question (or the window question's copy in the chat): its buttons and its message id.
    std::optional<std::pair<QStringList, qint64>> chatQuestion() {
        std::optional<std::pair<QStringList, qint64>> found;
        (void)QTest::qWaitFor(
            [&] {
                QStringList buttons;
                for (const auto& sent : server.requests("sendMessage"))
                    if (buttonData(sent.json).size() == 4)
                        buttons = buttonData(sent.json);
                for (const auto& message : server.chatMessages(chat))
                    if (!buttons.isEmpty() && message.text.contains("command: make install"))
                        found = std::pair{buttons, message.messageID};
                return found.has_value();
            },
            otherProcessWait);
        return found;
    }

    // The window's question card: the key it is shown under.
    std::optional<QString> windowQuestionKey() const {
        for (const auto& event : events)
            if (event.kind == BridgeSurfaceEvent::Kind::userActionRequired && event.message.keyboard &&
                event.presentation.replaceKey)
                return event.presentation.replaceKey;
        return std::nullopt;
    }

    // The edits of the chat's message `messageID`, in order.
    QList<QJsonObject> editsOf(qint64 messageID) const {
        QList<QJsonObject> edits;
        for (const auto& request : server.requests("editMessageText"))
            if (request.json.value("message_id").toInteger() == messageID)
                edits.append(request.json);
        return edits;
    }

    std::string listed() const {
        QStringList lines;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                lines << request.method + " " + QString::fromUtf8(request.body.left(300));
        return lines.join('\n').toStdString();
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    OneShot<bool> agentEnds;
    std::shared_ptr<std::optional<CodexUserDecision>> answered =
        std::make_shared<std::optional<CodexUserDecision>>();
    QList<BridgeSurfaceEvent> events;
    QStringList printedOnTerminal;
    OneShot<std::optional<QString>> typed;
    FakeCodexAppServer codexServer;
    std::unique_ptr<CodexAppServerExecutor> codex;
};

TEST_P(RunEndQuestionTest, AQuestionLeftOpenByItsRunsEndIsShownClosedAndItsButtonsAnswerNothing) {
    const RunEndCase& the = GetParam();
    const bool fromWindow = the.front == Front::window;
    QCoro::Task<BridgeSurfaceActionOutcome> localPrompt;
    if (fromWindow)
        localPrompt = runtime->windowFront().submitText("hello", std::nullopt);
    else if (the.front == Front::terminal)
        localPrompt = runtime->cliSurface().submitLine("hello");
    else
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
    const auto question = chatQuestion();
    ASSERT_TRUE(question) << listed();
    const auto& [buttons, questionID] = *question;
    // The bridge has Telegram's answer for the copy before the run ends: the copy that landed is the one
    // closed, not one still on its way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto waiting = runtime->outbox().waitingPieces();
            return std::none_of(waiting.begin(), waiting.end(), [](const OutboxPiece& piece) {
                return piece.kind == OutboxPiece::Kind::send && piece.text.contains("command: make install");
            });
        },
        otherProcessWait))
        << listed();
    const std::optional<QString> cardKey = windowQuestionKey();
    if (fromWindow) {
        ASSERT_TRUE(cardKey);
    }

    if (the.codex) {
        const auto appServer = codex->serverProcessID();
        ASSERT_TRUE(appServer);
        ::kill(pid_t(*appServer), SIGKILL);
    } else {
        agentEnds.fulfil(the.agentDies);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
    const QString failure = "The Codex app-server was stopped by signal 9. Its question was left "
                            "unanswered: Codex command approval.";
    if (the.codex && the.front != Front::terminal) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return failureTold(failure); }, otherProcessWait)) << listed();
    }

    // The chat's question says it closed and has no buttons left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editsOf(questionID).isEmpty(); }, otherProcessWait))
        << listed();
    const QJsonObject closed = editsOf(questionID).last();
    EXPECT_TRUE(closed.value("text").toString().endsWith("command: make install\n\n" + questionClosedText))
        << closed.value("text").toString().toStdString();
    EXPECT_FALSE(closed.contains("reply_markup"));
    // The window's card keeps its place, closed and without buttons; the terminal stops asking and says so.
    if (the.front == Front::terminal) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return printedOnTerminal.contains(questionClosedText); }, otherProcessWait))
            << printedOnTerminal.join('\n').toStdString();
    }
    if (fromWindow) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::any_of(events.begin(), events.end(), [&](const BridgeSurfaceEvent& event) {
                    return event.presentation.replaceKey == cardKey && !event.message.keyboard &&
                           event.origin == BridgeSurfaceEvent::Origin::provider &&
                           event.message.text.endsWith(questionClosedText);
                });
            },
            otherProcessWait));
    }
    EXPECT_EQ(runtime->providerDecisions().pendingRequestCount(), 0);

    // A tap on an old button, in the chat and in the window, answers nothing and changes nothing.
    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, buttons[0], questionID));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1)) << listed();
    EXPECT_EQ(server.requests("answerCallbackQuery")[0].json.value("text").toString(),
              "Already closed: this question has ended.");
    if (fromWindow) {
        const qsizetype shown = events.size();
        const auto tapped =
            awaitTask(runtime->windowFront().performAction(buttons[1], cardKey, std::nullopt));
        ASSERT_TRUE(tapped);
        EXPECT_FALSE(tapped->replacement);
        EXPECT_EQ(events.size(), shown);
    }
    EXPECT_TRUE(editsOf(questionID).isEmpty()) << listed();
    // The asking ended with the run, with no answer of the user's.
    if (!the.codex) {
        EXPECT_EQ(*answered, CodexUserDecision{CodexUserDecision::Cancel{}});
    }
    if (the.front != Front::chat) {
        const auto outcome = awaitTask(std::move(localPrompt), 10s);
        ASSERT_TRUE(outcome);
        // The terminal prints the reply its line gave.
        if (the.codex && the.front == Front::terminal) {
            QStringList replies;
            for (const auto& reply : outcome->appended)
                replies << reply.text;
            EXPECT_TRUE(replies.join('\n').contains(failure)) << replies.join('\n').toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fronts, RunEndQuestionTest,
    ::testing::Values(RunEndCase{"ChatAgentDies", Front::chat, true},
                      RunEndCase{"ChatAgentAnswers", Front::chat, false},
                      RunEndCase{"WindowAgentDies", Front::window, true},
                      RunEndCase{"WindowAgentAnswers", Front::window, false},
                      RunEndCase{"TerminalAgentDies", Front::terminal, true},
                      RunEndCase{"ChatCodexServerKilled", Front::chat, true, true},
                      RunEndCase{"WindowCodexServerKilled", Front::window, true, true},
                      RunEndCase{"TerminalCodexServerKilled", Front::terminal, true, true}),
    [](const ::testing::TestParamInfo<RunEndCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
