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
        return localModelRefusing(
            R"({"error": {"type": "rate_limit_error", "message": "You have hit your usage limit; it resets )"
            R"(at 11:58 pm."}})");
    }

    // The server refuses every request with status 429 and `body`, which need not speak of a limit, and
    // with `headers` (a Retry-After).
    std::optional<std::string> localModelRefusing(const QByteArray& body, const QByteArray& headers = {}) {
        endpoint.replies = {FakeChatCompletionsServer::Reply{429, {body}, false, headers}};
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        if (!body.contains("limit"))
            limitWords = QStringLiteral("Server busy");
        return std::nullopt;
    }

    // Whether a text tells the case's limit: in the words of a limit, or in the refusal's own.
    bool tellsTheLimit(const QString& text) const {
        return limitWords.isEmpty() ? isUsageLimitMessage(text) : text.contains(limitWords);
    }

    // The sendMessage requests from the `from`th on that tell a usage limit, and how many of them carry
    // the recovery offer's buttons.
    std::pair<qsizetype, qsizetype> limitsSent(qsizetype from) const {
        const auto requests = server.requests();
        qsizetype told = 0;
        qsizetype offers = 0;
        for (qsizetype i = from; i < requests.size(); ++i) {
            if (requests[i].method != "sendMessage" ||
                !tellsTheLimit(requests[i].json.value("text").toString()))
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

    // Whatever the run left under way (a live edit, a notice, the progress flush) has its time to land: a
    // quiet spell from the last call to the chat or the last word to the window or the terminal.
    void settle() {
        holdQuietSpell([this] { return server.lastChatCallAt(); },
                       [this] { return std::pair(events.size(), printedOnTerminal.size()); },
                       std::chrono::milliseconds(3000));
    }
    // The same once `landed` holds: what must reach the chat has, however slowly, before the time for
    // what must not.
    void settle(const std::function<bool()>& landed) {
        (void)QTest::qWaitFor(landed, otherProcessWait);
        settle();
    }

    FakeChatCompletionsServer endpoint;
    // The words the case's limit is told in, when they are no limit's words.
    QString limitWords;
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
                                    [&](const FakeChatMessage& m) { return tellsTheLimit(m.text); });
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
    // follows the run gets the reply's copy alone, with the offer's buttons.
    first = server.requests().size();
    const auto terminal =
        awaitTask(runtime->cliSurface().submitCLISurfaceInput(QStringLiteral("once more")), 120s);
    ASSERT_TRUE(terminal);
    settle([&] { return limitsSent(first).first > 0; });
    EXPECT_EQ(std::count_if(terminal->appended.begin(), terminal->appended.end(),
                            [&](const BridgeSurfaceMessage& m) { return tellsTheLimit(m.text); }),
              1);
    for (const QString& line : printedOnTerminal)
        EXPECT_FALSE(tellsTheLimit(line)) << "printed as progress: " << line.toStdString();
    EXPECT_EQ(limitsSent(first), Counts(1, 1)) << describe();
    // The terminal asks the offer as its other questions, by number, and the number answers it.
    ASSERT_FALSE(terminal->appended.isEmpty());
    const QString asked = terminal->appended.last().text;
    EXPECT_TRUE(asked.startsWith(
        QString::fromUtf8("Options:\n  [1] 복구 시간에 알림등록\n  [2] 복구 시간에 자동 재입력\n"
                          "  [3] 닫기\n")))
        << asked.toStdString();
    for (const auto& message : terminal->appended)
        EXPECT_FALSE(message.keyboard) << "the terminal has nothing to tap";
    const auto answered = awaitTask(runtime->cliSurface().submitCLISurfaceInput(QStringLiteral("1")), 60s);
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->appended.size(), 1);
    EXPECT_TRUE(answered->appended.first().text.startsWith("Token recovery reminder scheduled: "))
        << answered->appended.first().text.toStdString();
    EXPECT_FALSE(runtime->promptRunner().isExecuting()) << "the number is no prompt";
}

// A task plan the limit pauses, and a draft it refuses, tell the limit once, with its reset time once and
// the offer's buttons, whose retry resumes the plan or drafts again.
TEST_P(LimitOnceTest, ATaskPlanPausedOrADraftRefusedTellsTheResetOnce) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    const QString resetLine = QString::fromUtf8("복구 예상 시간: ");
    // The message that tells the limit in answer to `command`, beginning with `lead`.
    const auto replyTo = [&](const QString& command, qint64 messageID, const QString& lead) {
        const qsizetype first = server.requests().size();
        server.queueUpdate(
            QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, command, owner, messageID)}});
        std::optional<QJsonObject> found;
        const bool replied = QTest::qWaitFor(
            [&] {
                const auto requests = server.requests();
                for (qsizetype i = first; i < requests.size() && !found; ++i) {
                    const QString text = requests[i].json.value("text").toString();
                    if (requests[i].method == "sendMessage" && text.startsWith(lead) && tellsTheLimit(text))
                        found = requests[i].json;
                }
                return found.has_value() && !runtime->promptRunner().isExecuting();
            },
            120'000);
        return replied ? found : std::nullopt;
    };

    const auto paused = replyTo(QStringLiteral("/task_plan a\nb"), 201,
                                QStringLiteral("Task plan paused because the provider reported a usage or "
                                               "token limit.\n"));
    ASSERT_TRUE(paused) << describe();
    const auto drafted = replyTo(QStringLiteral("/task_plan_prompt tidy the loader"), 202, QString());
    ASSERT_TRUE(drafted) << describe();
    settle();
    for (const QJsonObject& told : {*paused, *drafted}) {
        const QString text = told.value("text").toString();
        EXPECT_EQ(text.count(resetLine), 1) << text.toStdString();
        EXPECT_TRUE(tellsTheLimit(text)) << text.toStdString();
        const QByteArray markup =
            QJsonDocument(told.value("reply_markup").toObject()).toJson(QJsonDocument::Compact);
        EXPECT_TRUE(markup.contains("limit:retry:") && markup.contains("limit:dismiss:")) << markup.data();
    }
    qsizetype resetsTold = 0;
    for (const auto& request : server.requests("sendMessage"))
        resetsTold += request.json.value("text").toString().count(resetLine);
    EXPECT_EQ(resetsTold, 2) << describe();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, LimitOnceTest,
    ::testing::Values(
        NamedCase<LimitOnceTest>{"Codex", [](LimitOnceTest& test) { return test.codex(); }},
        NamedCase<LimitOnceTest>{"Claude", [](LimitOnceTest& test) { return test.claude(); }},
        NamedCase<LimitOnceTest>{"RegisteredCLI",
                                 [](LimitOnceTest& test) { return test.registeredClaude(); }},
        NamedCase<LimitOnceTest>{"LocalModel", [](LimitOnceTest& test) { return test.localModel(); }},
        // A 429 is the endpoint's limit whatever its body says, reset when it says, or when
        // its Retry-After does.
        NamedCase<LimitOnceTest>{"LocalModelBusy",
                                 [](LimitOnceTest& test) {
                                     return test.localModelRefusing("Server busy ... come back at 11:58 pm.");
                                 }},
        NamedCase<LimitOnceTest>{"LocalModelBusyWithRetryAfter",
                                 [](LimitOnceTest& test) {
                                     return test.localModelRefusing("Server busy.", "Retry-After: 5400\r\n");
                                 }}),
    caseName);

} // namespace
} // namespace corvane::test
