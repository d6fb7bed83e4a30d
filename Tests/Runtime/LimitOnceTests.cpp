#include "PromptedRuntimeFixture.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/Waits.h"

#include <QJsonArray>
#include <functional>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A running bridge with its chat and one selected project, whose agent has reached its usage limit.
class LimitOnceTest : public PromptedRuntimeTest,
                      public ::testing::WithParamInterface<NamedCase<LimitOnceTest>> {
public:
    std::optional<std::string> codex() { return useRealCodexPastItsLimit(env, settings, responses); }

    std::optional<std::string> claude() {
        return useRealClaudePastItsLimit(env, settings, runtime->selections(), messages);
    }

    std::optional<std::string> registeredClaude() {
        return useRegisteredClaudePastItsLimit(env, settings, runtime->selections(),
                                               runtime->customProviderStore(), messages);
    }

    // A local model whose server refuses every request with the limit, as a hosted endpoint does.
    std::optional<std::string> localModel() {
        endpoint.replies = {FakeChatCompletionsServer::Reply{
            429,
            {R"({"error": {"type": "rate_limit_error", "message": "You have hit your usage limit; it resets )"
             R"(at 11:58 pm."}})"},
            false}};
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        return std::nullopt;
    }

    // The sendMessage requests from the `from`th on that tell a usage limit, and how many of them carry
    // the recovery offer's buttons.
    std::pair<qsizetype, qsizetype> limitsSent(qsizetype from) const {
        const auto requests = server.requests();
        qsizetype told = 0;
        qsizetype offers = 0;
        for (qsizetype i = from; i < requests.size(); ++i) {
            if (requests[i].method != "sendMessage" ||
                !isUsageLimitMessage(requests[i].json.value("text").toString()))
                continue;
            ++told;
            const QByteArray markup = QJsonDocument(requests[i].json.value("reply_markup").toObject())
                                          .toJson(QJsonDocument::Compact);
            offers += markup.contains("limit:remind:") && markup.contains("limit:dismiss:");
        }
        return {told, offers};
    }

    std::string describe() const {
        QStringList lines;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                lines << request.method + " " + QString::fromUtf8(request.body.left(300));
        return ("\nrequests:\n" + lines.join('\n') + "\nterminal:\n" + printedOnTerminal.join('\n'))
            .toStdString();
    }

    // Whatever the run left under way (a live edit, a notice, the progress flush) has its time to land.
    static void settle() { QTest::qWait(3000); }
    // The same once `landed` holds: what must reach the chat has, however slowly, before the time for
    // what must not.
    static void settle(const std::function<bool()>& landed) {
        (void)QTest::qWaitFor(landed, otherProcessWait);
        settle();
    }

    FakeChatCompletionsServer endpoint;
};

// The limit reaches the chat once, as the reply that offers the recovery with its buttons, whichever front
// the prompt came from; the terminal prints it once, in its reply.
TEST_P(LimitOnceTest, EveryFrontTellsTheLimitOnceAsItsRecoveryOffer) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    using Counts = std::pair<qsizetype, qsizetype>;

    // From the chat.
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    constexpr qint64 promptID = 103;
    server.queueUpdate(
        QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, "hello", owner, promptID)}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return limitsSent(0).second > 0 && !runtime->promptRunner().isExecuting(); }, 120'000))
        << describe();
    settle();
    EXPECT_EQ(limitsSent(0), Counts(1, 1)) << describe();
    const auto shown = server.chatMessages(chat);
    const auto offer = std::find_if(shown.cbegin(), shown.cend(),
                                    [](const FakeChatMessage& m) { return isUsageLimitMessage(m.text); });
    ASSERT_NE(offer, shown.cend());
    EXPECT_EQ(offer->replyTo, promptID) << describe();

    // From the window, whose run the chat follows.
    qsizetype first = server.requests().size();
    const auto window =
        awaitTask(runtime->windowFront().submitText(QStringLiteral("again"), std::nullopt), 120s);
    ASSERT_TRUE(window);
    settle([&] { return limitsSent(first).first > 0 && limitsSent(first).second > 0; });
    EXPECT_EQ(limitsSent(first), Counts(1, 1)) << describe();

    // From the terminal: its reply tells the limit, no progress line before it does, and the chat that
    // follows the run gets the reply's copy alone.
    first = server.requests().size();
    const auto terminal =
        awaitTask(runtime->cliSurface().submitCLISurfaceInput(QStringLiteral("once more")), 120s);
    ASSERT_TRUE(terminal);
    settle([&] { return limitsSent(first).first > 0; });
    EXPECT_EQ(std::count_if(terminal->appended.begin(), terminal->appended.end(),
                            [](const BridgeSurfaceMessage& m) { return isUsageLimitMessage(m.text); }),
              1);
    for (const QString& line : printedOnTerminal)
        EXPECT_FALSE(isUsageLimitMessage(line)) << "printed as progress: " << line.toStdString();
    EXPECT_EQ(limitsSent(first).first, 1) << describe();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, LimitOnceTest,
    ::testing::Values(NamedCase<LimitOnceTest>{"Codex", [](LimitOnceTest& test) { return test.codex(); }},
                      NamedCase<LimitOnceTest>{"Claude", [](LimitOnceTest& test) { return test.claude(); }},
                      NamedCase<LimitOnceTest>{"RegisteredCLI",
                                               [](LimitOnceTest& test) { return test.registeredClaude(); }},
                      NamedCase<LimitOnceTest>{"LocalModel",
                                               [](LimitOnceTest& test) { return test.localModel(); }}),
    caseName);

} // namespace
} // namespace corvane::test
