#include "PromptedRuntimeFixture.h"

#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Questions/RateLimitRecovery.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString reminderStart = QString::fromUtf8("토큰 대기 시간이 끝났어요.");

// An agent that takes one run at a time, as every agent's executor does: the first run of each prompt
// meets the usage limit, which ends at `resetsAt`; a later run answers for its prompt once `hold` is
// given, and a run started while another works fails as the executors say.
struct OneRunAtATime {
    QDateTime resetsAt;
    OneShot<bool> hold;
    QStringList limited{};
    int working = 0;
    int answered = 0;
    bool collided = false;
};

QCoro::Task<ProviderRunResult> runOnce(std::shared_ptr<OneRunAtATime> agent, ProviderRunRequest request) {
    const QString topic =
        request.agentPrompt.contains("parser") ? QStringLiteral("parser") : QStringLiteral("loader");
    if (!agent->limited.contains(topic)) {
        agent->limited << topic;
        co_return std::unexpected(ProviderRunError{QStringLiteral("You have hit your usage limit."), false,
                                                   ReportedUsageLimit{true, agent->resetsAt}});
    }
    if (agent->working > 0) {
        agent->collided = true;
        agent->hold.fulfil(true);
        co_return std::unexpected(ProviderRunError{QStringLiteral("Codex execution is already running.")});
    }
    ++agent->working;
    OneShot<bool> hold = agent->hold;
    (void)co_await std::move(hold);
    --agent->working;
    ++agent->answered;
    CodexExecutionResult answer;
    answer.message = QStringLiteral("The ") + topic + QStringLiteral(" is fixed.");
    co_return answer;
}

class ScheduledResendTest : public PromptedRuntimeTest {
protected:
    void SetUp() override {
        PromptedRuntimeTest::SetUp();
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
        runtime->providerDispatch().setRunner(
            AgentProvider::codex, [agent = agent](ProviderRunRequest request, ProviderModelRoute) {
                return runOnce(agent, std::move(request));
            });
    }

    // The re-send button of the last offer sent to the chat.
    std::optional<std::pair<QString, qint64>> chatOffer() {
        std::optional<std::pair<QString, qint64>> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& sent : server.requests("sendMessage")) {
                    const QByteArray markup =
                        QJsonDocument(sent.json.value("reply_markup").toObject()).toJson();
                    const qsizetype at = markup.indexOf("limit:retry:");
                    if (at < 0)
                        continue;
                    for (const auto& message : server.chatMessages(chat))
                        if (message.text == sent.json.value("text").toString())
                            found = std::pair{QString::fromUtf8(markup.mid(at, 20)), message.messageID};
                }
                return found.has_value();
            },
            otherProcessWait);
        return found;
    }

    qsizetype chatMessagesWith(const QString& text) const {
        qsizetype count = 0;
        for (const auto& message : server.chatMessages(chat))
            count += message.text.contains(text);
        return count;
    }

    std::string listed() const {
        QStringList lines;
        for (const auto& message : server.chatMessages(chat))
            lines << message.text.left(120);
        return ("chat:\n" + lines.join('\n') + "\nterminal:\n" + printedOnTerminal.join('\n')).toStdString();
    }

    std::shared_ptr<OneRunAtATime> agent = std::make_shared<OneRunAtATime>(
        OneRunAtATime{QDateTime::currentDateTimeUtc().addSecs(4), OneShot<bool>()});
};

// A limit met from the chat and from the terminal, each re-send chosen, both due at one moment: the one
// whose turn comes second waits for the agent to finish the first, and each front gets its answer.
TEST_F(ScheduledResendTest, TwoResendsDueTogetherBothRunOneAfterTheOther) {
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "please fix the loader", owner));
    const auto offer = chatOffer();
    ASSERT_TRUE(offer) << listed();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, offer->first, offer->second));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return chatMessagesWith("Token recovery auto retry scheduled: ") == 1; }, otherProcessWait))
        << listed();

    const auto limited = awaitTask(runtime->cliSurface().submitCLISurfaceInput("please fix the parser"), 30s);
    ASSERT_TRUE(limited);
    const auto scheduled = awaitTask(runtime->cliSurface().submitCLISurfaceInput("2"), 30s);
    ASSERT_TRUE(scheduled && !scheduled->appended.isEmpty());
    ASSERT_TRUE(scheduled->appended.last().text.startsWith("Token recovery auto retry scheduled: "))
        << scheduled->appended.last().text.toStdString();

    // Both come due; the agent holds the first until the second has come to it or waits its turn.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return agent->collided || runtime->rateLimitRecovery().resendsUnderway() == 2; },
        3 * otherProcessWait))
        << listed();
    EXPECT_EQ(chatMessagesWith(reminderStart), 2) << listed();
    agent->hold.fulfil(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return chatMessagesWith("The loader is fixed.") == 1 &&
                   printedOnTerminal.join('\n').contains("The parser is fixed.");
        },
        otherProcessWait))
        << listed();
    EXPECT_EQ(agent->answered, 2);
    EXPECT_EQ(chatMessagesWith("already running"), 0) << listed();
    EXPECT_FALSE(printedOnTerminal.join('\n').contains("already running")) << listed();
}

// A re-send that comes due while an ordinary prompt works waits for the agent to finish it, and both get
// their answers.
TEST_F(ScheduledResendTest, AResendDueWhileAnOrdinaryRunWorksWaitsForIt) {
    // The recovery's clock stands still long before now, so the offer is made; the limit itself ends a few
    // seconds from now, by when the chat's prompt holds the agent.
    const QDateTime reference = QDateTime::currentDateTimeUtc().addSecs(-600);
    runtime->rateLimitRecovery().setClock([reference] { return reference; });
    agent->resetsAt = QDateTime::currentDateTimeUtc().addSecs(3);
    const auto limited = awaitTask(runtime->cliSurface().submitCLISurfaceInput("please fix the parser"), 30s);
    ASSERT_TRUE(limited);
    const auto scheduled = awaitTask(runtime->cliSurface().submitCLISurfaceInput("2"), 30s);
    ASSERT_TRUE(scheduled && !scheduled->appended.isEmpty());
    ASSERT_TRUE(scheduled->appended.last().text.startsWith("Token recovery auto retry scheduled: "))
        << scheduled->appended.last().text.toStdString();

    agent->limited << "loader";
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "please fix the loader", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent->working == 1; }, otherProcessWait)) << listed();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return agent->collided || runtime->rateLimitRecovery().resendsUnderway() == 1; },
        otherProcessWait))
        << listed();
    EXPECT_FALSE(agent->collided);
    agent->hold.fulfil(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return chatMessagesWith("The loader is fixed.") == 1 &&
                   printedOnTerminal.join('\n').contains("The parser is fixed.");
        },
        otherProcessWait))
        << listed();
    EXPECT_FALSE(agent->collided);
    EXPECT_EQ(agent->answered, 2);
    EXPECT_EQ(chatMessagesWith("already running"), 0) << listed();
    EXPECT_FALSE(printedOnTerminal.join('\n').contains("already running")) << listed();
}

// The window's re-sent prompt answers as the window's prompts do: the agent's row, named for it, and its
// copy in the chat.
TEST_F(ScheduledResendTest, TheWindowsResendAnswersAsTheAgentsRowWithItsChatCopy) {
    // The limit ends a minute after the recovery's own clock, which stands still long before now: the offer
    // is made however slow the run is, and the re-send comes due as soon as it is chosen.
    const QDateTime reference = QDateTime::currentDateTimeUtc().addSecs(-600);
    runtime->rateLimitRecovery().setClock([reference] { return reference; });
    agent->resetsAt = reference.addSecs(60);
    agent->hold.fulfil(true);
    ASSERT_TRUE(awaitTask(runtime->windowFront().submitText("please fix the loader", std::nullopt), 30s));
    std::optional<BridgeSurfaceEvent> offer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& event : events)
                if (event.message.keyboard && event.message.keyboard->rows.size() == 3 &&
                    event.presentation.replaceKey)
                    offer = event;
            return offer.has_value();
        },
        otherProcessWait));
    const BridgeSurfaceButton retry = offer->message.keyboard->rows[1][0];
    ASSERT_TRUE(retry.actionID.startsWith("limit:retry:")) << retry.actionID.toStdString();
    ASSERT_TRUE(awaitTask(
        runtime->windowFront().performAction(retry.actionID, offer->presentation.replaceKey, retry.title)));

    std::optional<BridgeSurfaceEvent> answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& event : events)
                if (event.message.text == "The loader is fixed.")
                    answer = event;
            return answer.has_value();
        },
        3 * otherProcessWait));
    EXPECT_EQ(answer->origin, BridgeSurfaceEvent::Origin::app);
    EXPECT_EQ(answer->kind, BridgeSurfaceEvent::Kind::finalResponse);
    EXPECT_EQ(answer->message.agentName, "Codex");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chatMessagesWith("The loader is fixed.") == 1; }, otherProcessWait))
        << listed();
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    EXPECT_EQ(chatMessagesWith("The loader is fixed."), 1) << listed();
}

} // namespace
} // namespace corvane::test
