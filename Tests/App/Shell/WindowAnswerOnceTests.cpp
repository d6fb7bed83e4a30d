#include "WindowOverRuntimeFixture.h"

#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Shell/ContentView.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/TestPaths.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <functional>

namespace corvane::test {
namespace {

class WindowAnswerOnceTest;

const QString stdinAnswerProvider =
    testSourcePath(QStringLiteral("../../CustomProviders/Fixtures/stdin-answer-provider.sh"));

// Answers that name an error or a failure they dealt with: the agent's answer all the same.
const QString answerNamingAnError =
    QStringLiteral("I fixed the crash in the loader. Python had raised TypeError: unsupported operand type; "
                   "the count is an integer now and the tests pass.");
const QString answerNamingAFailure =
    QStringLiteral("The build had failed: a header was missing. I added it and the build passes now.");

// An answer the output classifiers take for a list of choices: a bracketed heading and ten bullet lines.
QString releaseChecklist() {
    QStringList lines{QStringLiteral("[Release checklist]")};
    for (int step = 1; step <= 10; ++step)
        lines << QStringLiteral("- Step %1: check the part of the release that item %1 names, then note it.")
                     .arg(step);
    return lines.join('\n');
}

// One agent and how the test puts it in place; `prepare` returns why the case cannot run here, or nothing.
struct WindowCase {
    const char* name;
    QString answer;
    std::function<std::optional<std::string>(WindowAnswerOnceTest&)> prepare;
    QString earlier{}; // a note the agent writes before it reads a file, then answers
};

void PrintTo(const WindowCase& windowCase, std::ostream* out) {
    *out << windowCase.name;
}

// A window over the real runtime, one selected project, and the case's agent answering on loopback.
class WindowAnswerOnceTest : public WindowOverRuntimeTest, public ::testing::WithParamInterface<WindowCase> {
public:
    std::optional<std::string> codex(std::optional<QString> phase) {
        responses.replyText = GetParam().answer;
        responses.phase = std::move(phase);
        return useRealCodex(env, settings, responses);
    }

    std::optional<std::string> claude() {
        messages.replyText = GetParam().answer;
        if (!GetParam().earlier.isEmpty()) {
            QFile notes(project + "/notes.txt");
            if (!notes.open(QIODevice::WriteOnly) || notes.write("plain notes\n") < 0)
                return "the project's file could not be written";
            messages.toolCall = FakeMessagesServer::ToolCall{
                "Read", QJsonObject{{"file_path", project + "/notes.txt"}}, GetParam().earlier};
        }
        return useRealClaude(env, settings, runtime().selections(), messages);
    }

    std::optional<std::string> localEndpoint() {
        const QString answer = GetParam().answer;
        endpoint.replies = {FakeChatCompletionsServer::streamedText(
            {answer.left(answer.size() / 2), answer.mid(answer.size() / 2)})};
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        runtime().selections().selectProvider(AgentProvider::localLLM, std::nullopt);
        runtime().selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
        return std::nullopt;
    }

    // A command-line tool registered as a custom provider that takes the prompt on standard input.
    std::optional<std::string> customProvider() {
        env.setVariable("FAKE_PROVIDER_ANSWER", GetParam().answer.toUtf8());
        CustomProviderProbeResult probe;
        probe.detectedPreset = CustomProviderPreset::printStdin;
        const auto mine = runtime().customProviderStore().add("Mine", stdinAnswerProvider, probe);
        if (!mine)
            return "the provider could not be registered";
        runtime().selections().selectCustomProvider(mine->id, true);
        return std::nullopt;
    }

    template <typename Rows> static qsizetype rowsCarrying(const Rows& rows, const QString& text) {
        return std::count_if(rows.begin(), rows.end(),
                             [&](const BridgeConversationEntry& entry) { return entry.text.contains(text); });
    }
    template <typename Rows> qsizetype rowsCarryingTheAnswer(const Rows& rows) const {
        return rowsCarrying(rows, GetParam().answer);
    }

    FakeChatCompletionsServer endpoint;
};

// A prompt typed in the window's composer: the conversation holds the answer in one row, and so does what
// the page is handed to draw, whichever agent answered and however it marked its answer.
TEST_P(WindowAnswerOnceTest, APromptFromTheComposerShowsItsAnswerOnce) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    ContentView& content = window->content();
    content.submitBridgeCommand(QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rowsCarryingTheAnswer(content.conversation().entries()) > 0 &&
                   !runtime().promptRunner().isExecuting();
        },
        120'000))
        << describe();
    // Whatever the run left under way (the progress flush, a late event) has its time to land.
    QTest::qWait(3000);

    EXPECT_EQ(rowsCarryingTheAnswer(content.conversation().entries()), 1) << describe();
    const auto& snapshot = content.webViewBridge().latestSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(rowsCarryingTheAnswer(snapshot->entries), 1) << describe();
    // After a file was read the model's answer quotes it too.
    EXPECT_TRUE(content.conversation().entries().last().text.startsWith(GetParam().answer)) << describe();
    for (const QString& notice : noticesShown)
        EXPECT_FALSE(notice.contains(GetParam().answer)) << "told as a passing notice" << describe();
    // The agent's note before its answer is a row of its own, whatever it says.
    if (const QString earlier = GetParam().earlier; !earlier.isEmpty()) {
        EXPECT_EQ(rowsCarrying(content.conversation().entries(), earlier), 1) << describe();
        EXPECT_EQ(rowsCarrying(snapshot->entries, earlier), 1) << describe();
        for (const QString& notice : noticesShown)
            EXPECT_FALSE(notice.contains(earlier)) << "told as a passing notice" << describe();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Agents, WindowAnswerOnceTest,
    ::testing::Values(WindowCase{"CodexWithoutPhase", "Hello from fake codex model.",
                                 [](WindowAnswerOnceTest& test) { return test.codex(std::nullopt); }},
                      WindowCase{"CodexFinalAnswer", "Hello from fake codex model.",
                                 [](WindowAnswerOnceTest& test) {
                                     return test.codex(QStringLiteral("final_answer"));
                                 }},
                      WindowCase{"Claude", "Hello from fake claude.",
                                 [](WindowAnswerOnceTest& test) { return test.claude(); }},
                      WindowCase{"ClaudeList", releaseChecklist(),
                                 [](WindowAnswerOnceTest& test) { return test.claude(); }},
                      WindowCase{"LocalEndpoint", "Hello from the local model.",
                                 [](WindowAnswerOnceTest& test) { return test.localEndpoint(); }},
                      WindowCase{"CustomProviderList", releaseChecklist(),
                                 [](WindowAnswerOnceTest& test) { return test.customProvider(); }},
                      WindowCase{"CodexNamingAnError", answerNamingAnError,
                                 [](WindowAnswerOnceTest& test) { return test.codex(std::nullopt); }},
                      WindowCase{"ClaudeNamingAFailure", answerNamingAFailure,
                                 [](WindowAnswerOnceTest& test) { return test.claude(); }},
                      WindowCase{"LocalEndpointNamingAnError", answerNamingAnError,
                                 [](WindowAnswerOnceTest& test) { return test.localEndpoint(); }},
                      WindowCase{"CustomProviderNamingAFailure", answerNamingAFailure,
                                 [](WindowAnswerOnceTest& test) { return test.customProvider(); }},
                      WindowCase{"ClaudeAfterAnErrorNote", "No Errors found; the latest tests pass.",
                                 [](WindowAnswerOnceTest& test) { return test.claude(); },
                                 "Error: the notes file was empty."}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
