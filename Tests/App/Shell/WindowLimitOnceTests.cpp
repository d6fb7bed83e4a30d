#include "WindowOverRuntimeFixture.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Shell/ContentView.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Vocabulary/CallbackAction.h"

#include <QTest>

namespace corvane::test {
namespace {

// A window over the real runtime and one selected project, whose agent has reached its usage limit.
class WindowLimitOnceTest : public WindowOverRuntimeTest,
                            public ::testing::WithParamInterface<NamedCase<WindowLimitOnceTest>> {
public:
    std::optional<std::string> codex() { return useRealCodexPastItsLimit(env, settings, responses); }

    std::optional<std::string> claude() {
        return useRealClaudePastItsLimit(env, settings, runtime().selections(), messages);
    }

    std::optional<std::string> registeredClaude() {
        return useRegisteredClaudePastItsLimit(env, settings, runtime().selections(),
                                               runtime().customProviderStore(), messages);
    }

    // The local model's server refuses every request with status 429 and `body`, which need not speak of
    // a limit.
    std::optional<std::string> localModelRefusing(const QByteArray& body) {
        endpoint.replies = {FakeChatCompletionsServer::Reply{429, {body}, false, {}}};
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        runtime().selections().selectProvider(AgentProvider::localLLM, std::nullopt);
        runtime().selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
        if (!body.contains("limit"))
            limitWords = QStringLiteral("Server busy");
        return std::nullopt;
    }

    // Whether a text tells the case's limit: in the words of a limit, or in the refusal's own.
    bool tellsTheLimit(const QString& text) const {
        return limitWords.isEmpty() ? isUsageLimitMessage(text) : text.contains(limitWords);
    }

    FakeChatCompletionsServer endpoint;
    QString limitWords;

    static bool offersRecovery(const BridgeConversationEntry& entry) {
        return entry.surface && entry.surface->keyboard && offersUsageLimitRecovery(*entry.surface->keyboard);
    }
};

// A prompt typed in the window's composer: the limit the agent reports and the run's reply that offers the
// recovery from it make one row, the offer with its buttons, in the conversation and on the page, and
// nothing else tells it.
TEST_P(WindowLimitOnceTest, APromptPastTheLimitShowsTheLimitOnceAsItsRecoveryOffer) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    ContentView& content = window->content();
    content.submitBridgeCommand(QStringLiteral("hello"));
    const auto& rows = content.conversation().entries();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(rows.begin(), rows.end(), offersRecovery) &&
                   !runtime().promptRunner().isExecuting();
        },
        120'000))
        << describe();
    // Whatever the run left under way (the progress flush, a late event) has its time to land: a quiet
    // spell from the window's last row.
    holdStill([&] { return rows.size(); }, std::chrono::milliseconds(3000));

    const auto prompt = std::find_if(
        rows.begin(), rows.end(), [](const BridgeConversationEntry& entry) { return entry.text == "hello"; });
    ASSERT_NE(prompt, rows.end()) << describe();
    ASSERT_EQ(rows.end() - prompt, 2) << describe();
    EXPECT_TRUE(offersRecovery(rows.last())) << describe();
    EXPECT_TRUE(tellsTheLimit(rows.last().text)) << describe();
    const auto& snapshot = content.webViewBridge().latestSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(std::count_if(snapshot->entries.begin(), snapshot->entries.end(),
                            [&](const BridgeConversationEntry& entry) { return tellsTheLimit(entry.text); }),
              1)
        << describe();
    // Nor does a passing notice tell it again.
    for (const QString& notice : noticesShown)
        EXPECT_FALSE(tellsTheLimit(notice)) << describe();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, WindowLimitOnceTest,
    ::testing::Values(
        NamedCase<WindowLimitOnceTest>{"Codex", [](WindowLimitOnceTest& test) { return test.codex(); }},
        NamedCase<WindowLimitOnceTest>{"Claude", [](WindowLimitOnceTest& test) { return test.claude(); }},
        NamedCase<WindowLimitOnceTest>{"RegisteredCLI",
                                       [](WindowLimitOnceTest& test) { return test.registeredClaude(); }},
        NamedCase<WindowLimitOnceTest>{"LocalModel",
                                       [](WindowLimitOnceTest& test) {
                                           return test.localModelRefusing(
                                               R"({"error": {"type": "rate_limit_error", "message": "You )"
                                               R"(have hit your usage limit; it resets at 11:58 pm."}})");
                                       }},
        // A 429 is the endpoint's limit whatever its body says.
        NamedCase<WindowLimitOnceTest>{"LocalModelBusy",
                                       [](WindowLimitOnceTest& test) {
                                           return test.localModelRefusing(
                                               "Server busy ... come back at 11:58 pm.");
                                       }}),
    caseName);

} // namespace
} // namespace corvane::test
