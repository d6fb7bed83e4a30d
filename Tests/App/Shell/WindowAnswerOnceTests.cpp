#include "WindowOverRuntimeFixture.h"

#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Conversation/ConversationPayload.h"
#include "Conversation/ConversationPersistence.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/RevealedText.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Shell/ContentView.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Vocabulary/CallbackAction.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/VocabularySettings.h"
#include "WindowPage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <functional>

namespace corvane::test {
namespace {

class WindowAnswerOnceTest;

using namespace std::chrono_literals;

const QString stdinAnswerProvider =
    testSourcePath(QStringLiteral("../../CustomProviders/Fixtures/stdin-answer-provider.sh"));
const QString fakeAgy = testSourcePath(QStringLiteral("../../Endpoints/Fixtures/agy"));

// Answers that name an error or a failure they dealt with: the agent's answer all the same.
const QString answerNamingAnError =
    QStringLiteral("I fixed the crash in the loader. Python had raised TypeError: unsupported operand type; "
                   "the count is an integer now and the tests pass.");
const QString answerNamingAFailure =
    QStringLiteral("The build had failed: a header was missing. I added it and the build passes now.");
// An answer that speaks of limits it dealt with: the agent's answer, never a limit it reported.
const QString answerSpeakingOfLimits = QStringLiteral(
    "Ticked the first open item. The API client now backs off on 429 Too Many Requests and tries "
    "again later.");

// An answer the output classifiers take for a list of choices: a bracketed heading and ten bullet lines.
QString releaseChecklist() {
    QStringList lines{QStringLiteral("[Release checklist]")};
    for (int step = 1; step <= 10; ++step)
        lines << QStringLiteral("- Step %1: check the part of the release that item %1 names, then note it.")
                     .arg(step);
    return lines.join('\n');
}

// A long answer of many lines, as an agent that explains a change writes it.
QString longAnswer() {
    QStringList lines;
    for (int paragraph = 1; paragraph <= 40; ++paragraph)
        lines << QStringLiteral(
                     "Paragraph %1 of the explanation: the loader reads the file in one pass, keeps "
                     "the comments and reports each bad line with its number.")
                     .arg(paragraph);
    return lines.join('\n');
}

// One agent and how the test puts it in place; `prepare` returns why the case cannot run here, or nothing.
struct WindowCase {
    const char* name;
    QString answer;
    std::function<std::optional<std::string>(WindowAnswerOnceTest&)> prepare;
    // The name the window gives the agent that ran, as the sender of what it said.
    QString sender;
    // The failure a run ends with, naming the agent; `answer` is then what the agent said before it.
    QString failure{};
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

    // Codex first says the case's note and runs a command, then answers. It runs the command without a
    // sandbox of its own, which not every machine can start.
    std::optional<std::string> codexAfterANote() {
        responses.replyText = GetParam().answer;
        responses.toolCallEachTurn = FakeResponsesServer::commandCall(QStringLiteral("echo checking"));
        responses.toolCallPreamble = GetParam().earlier;
        VocabularySettings::codexDefaultSandbox.write(settings, toString(CodexSandboxMode::dangerFullAccess));
        return useRealCodex(env, settings, responses);
    }

    // Codex first runs a command that fails saying what a service past its rate limit says, then answers.
    std::optional<std::string> codexAfterAFailedCommand() {
        responses.replyText = GetParam().answer;
        responses.toolCallEachTurn = FakeResponsesServer::commandCall(
            QStringLiteral("echo '429 Too Many Requests: rate limit reached, try again later'; exit 1"));
        VocabularySettings::codexDefaultSandbox.write(settings, toString(CodexSandboxMode::dangerFullAccess));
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

    std::optional<std::string> localEndpoint(bool brokenOff = false) {
        const QString answer = GetParam().answer;
        const QStringList halves{answer.left(answer.size() / 2), answer.mid(answer.size() / 2)};
        endpoint.replies = {brokenOff ? FakeChatCompletionsServer::brokenOff(halves, "Upstream failure")
                                      : FakeChatCompletionsServer::streamedText(halves)};
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        runtime().selections().selectProvider(AgentProvider::localLLM, std::nullopt);
        runtime().selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
        return std::nullopt;
    }

    // A command-line tool registered as a custom provider that takes the prompt on standard input; with
    // `error`, it fails with it after its answer.
    std::optional<std::string> customProvider(const QByteArray& error = {}) {
        env.setVariable("FAKE_PROVIDER_ANSWER", GetParam().answer.toUtf8());
        if (!error.isEmpty()) {
            env.setVariable("FAKE_PROVIDER_EXIT", "1");
            env.setVariable("FAKE_PROVIDER_ERROR", error);
        }
        CustomProviderProbeResult probe;
        probe.detectedPreset = CustomProviderPreset::printStdin;
        const auto mine =
            awaitTask(runtime().customProviderStore().add("Mine", stdinAnswerProvider, probe)).value();
        if (!mine)
            return "the provider could not be registered";
        runtime().selections().selectCustomProvider(mine->id, true);
        return std::nullopt;
    }

    std::optional<std::string> codexFailingAfterPartialOutput() {
        return useRealCodexFailingAfter(env, settings, responses, GetParam().answer);
    }

    // The model service fails after the model said the case's answer.
    std::optional<std::string> claudeFailingAfterPartialOutput() {
        messages.replyText = GetParam().answer;
        messages.failureAfterText = QStringLiteral("Upstream failure in the middle of the answer.");
        return useRealClaude(env, settings, runtime().selections(), messages);
    }

    // The Antigravity stand-in says the case's answer; with `error`, it then fails with it.
    std::optional<std::string> antigravity(const QByteArray& error = {}) {
        const QString bin = env.root() + QStringLiteral("/bin");
        if (!QDir().mkpath(bin) || !QFile::copy(fakeAgy, bin + "/agy"))
            return "the Antigravity stand-in could not be put in place";
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
        env.setVariable("FAKE_AGY_STDOUT", GetParam().answer.toUtf8());
        if (!error.isEmpty()) {
            env.setVariable("FAKE_AGY_STDERR", error);
            env.setVariable("FAKE_AGY_EXIT", "1");
        }
        runtime().selections().selectCustomProvider(
            CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);
        return std::nullopt;
    }

    std::optional<std::string> localEndpointWithEmptyErrors() {
        const QString answer = GetParam().answer;
        endpoint.replies = {FakeChatCompletionsServer::withEmptyErrors(
            {answer.left(answer.size() / 2), answer.mid(answer.size() / 2)})};
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        runtime().selections().selectProvider(AgentProvider::localLLM, std::nullopt);
        runtime().selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
        return std::nullopt;
    }

    // Antigravity chosen in the other program, over the same settings, before this window opened: the
    // window opens afresh.
    std::optional<std::string> antigravityChosenBeforeTheWindowOpened() {
        const QString bin = env.root() + QStringLiteral("/bin");
        if (!QDir().mkpath(bin) || !QFile::copy(fakeAgy, bin + "/agy"))
            return "the Antigravity stand-in could not be put in place";
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
        env.setVariable("FAKE_AGY_STDOUT", GetParam().answer.toUtf8());
        app.reset();
        {
            BridgeRuntimeModel otherProgram(settings);
            if (!awaitTask(
                    otherProgram.cliSurface().submitCLISurfaceInput(QStringLiteral("/provider antigravity")),
                    60s))
                return "the other program did not take the selection";
        }
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        window = app->openMainWindow();
        return std::nullopt;
    }

    template <typename Rows> qsizetype rowsCarrying(const Rows& rows, const QString& text) const {
        return std::count_if(rows.begin(), rows.end(),
                             [&](const BridgeConversationEntry& entry) { return entry.text.contains(text); });
    }
    template <typename Rows> qsizetype rowsCarryingTheAnswer(const Rows& rows) const {
        return rowsCarrying(rows, GetParam().answer);
    }

    // The sender the page is handed for the row.
    static QString senderShown(const BridgeWebViewBridge::Snapshot& snapshot,
                               const BridgeConversationEntry& entry) {
        return QJsonDocument::fromJson(ConversationPayload::makeWebEntry(entry, snapshot.activeProfileTitle,
                                                                         snapshot.activeProviderTitle))
            .object()
            .value("sender")
            .toString();
    }

    FakeChatCompletionsServer endpoint;
};

// A prompt typed in the window's composer: the conversation holds the answer in one row, and so does what
// the page is handed to draw, whichever agent answered and however it marked its answer.
TEST_P(WindowAnswerOnceTest, APromptFromTheComposerShowsItsAnswerOnce) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    ContentView& content = window->content();
    // Every notice the page is handed, and those handed once the answer was a row: the run is over then,
    // and nothing of it is told again.
    QStringList notices;
    QStringList noticesAfterTheAnswer;
    // A notice told again while it shows keeps its id and text: the time it was told tells it apart.
    QSet<QString> noticesSeen;
    QObject::connect(&content.webViewBridge(), &BridgeWebViewBridge::updated,
                     [&](const BridgeWebViewBridge::Snapshot& snapshot) {
                         const bool answered = std::any_of(snapshot.entries.begin(), snapshot.entries.end(),
                                                           [&](const BridgeConversationEntry& entry) {
                                                               return !entry.eventReplacementKey &&
                                                                      entry.text.contains(GetParam().answer);
                                                           });
                         for (const auto& notice : snapshot.transientNotifications) {
                             if (!notices.contains(notice.text))
                                 notices << notice.text;
                             const QString seen = notice.id.toString() + notice.text +
                                                  notice.createdAt.toString(Qt::ISODateWithMs);
                             if (!noticesSeen.contains(seen) && answered)
                                 noticesAfterTheAnswer << notice.text;
                             noticesSeen.insert(seen);
                         }
                     });
    const QString failure = GetParam().failure;
    content.submitBridgeCommand(QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rowsCarryingTheAnswer(content.conversation().entries()) > 0 &&
                   !runtime().promptRunner().isExecuting();
        },
        120'000))
        << describe();
    // Whatever the run left under way (the progress flush, a late event) has its time to land: a quiet
    // spell from the window's last row.
    holdStill(
        [&] {
            const auto& snapshot = content.webViewBridge().latestSnapshot();
            return std::pair(content.conversation().entries().size(),
                             snapshot ? snapshot->entries.size() : 0);
        },
        3000ms);

    EXPECT_EQ(rowsCarryingTheAnswer(content.conversation().entries()), 1) << describe();
    const auto& snapshot = content.webViewBridge().latestSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(rowsCarryingTheAnswer(snapshot->entries), 1) << describe();
    // After a file was read the model's answer quotes it too.
    const auto said = std::find_if(
        snapshot->entries.begin(), snapshot->entries.end(),
        [&](const BridgeConversationEntry& entry) { return entry.text.contains(GetParam().answer); });
    ASSERT_NE(said, snapshot->entries.end());
    EXPECT_EQ(senderShown(*snapshot, *said), GetParam().sender) << describe();
    for (const QString& notice : noticesShown)
        EXPECT_FALSE(notice.contains(GetParam().answer)) << "told as a passing notice" << describe();
    // The agent's note before its answer is a row of its own, whatever it says.
    if (const QString earlier = GetParam().earlier; !earlier.isEmpty()) {
        EXPECT_EQ(rowsCarrying(content.conversation().entries(), earlier), 1) << describe();
        EXPECT_EQ(rowsCarrying(snapshot->entries, earlier), 1) << describe();
        for (const QString& notice : noticesShown)
            EXPECT_FALSE(notice.contains(earlier)) << "told as a passing notice" << describe();
    }
    // The agent's word that it works goes with the run that answered (it stayed five seconds after it).
    for (const auto& notice : snapshot->transientNotifications)
        EXPECT_FALSE(notice.text.contains(QStringLiteral(" is working")))
            << "shown after the run: " << notice.text.toStdString() << describe();
    EXPECT_TRUE(noticesAfterTheAnswer.isEmpty())
        << "told after the run: " << noticesAfterTheAnswer.join(" | ").toStdString() << describe();
    // No row tells a limit or offers to recover from one: no agent here reached its limit.
    for (const auto& entry : snapshot->entries) {
        EXPECT_NE(entry.kind, BridgeSurfaceEvent::Kind::usageLimit) << describe();
        EXPECT_FALSE(entry.surface && entry.surface->keyboard &&
                     offersUsageLimitRecovery(*entry.surface->keyboard))
            << describe();
    }
    // What is kept of the conversation: the answer, or what the agent said and the failure after it.
    const auto stored = ConversationPersistence::restore(settings);
    ASSERT_TRUE(stored);
    EXPECT_EQ(rowsCarryingTheAnswer(stored->entries), 1) << describe();
    if (failure.isEmpty()) {
        EXPECT_TRUE(content.conversation().entries().last().text.startsWith(GetParam().answer)) << describe();
        return;
    }
    // The failure is told once, as the last row after what the agent said, which stays the agent's own
    // row; never as a passing notice, and both are kept.
    EXPECT_EQ(rowsCarrying(snapshot->entries, failure), 1) << describe();
    EXPECT_TRUE(notices.filter(failure).isEmpty()) << notices.join(" | ").toStdString() << describe();
    EXPECT_TRUE(snapshot->entries.last().text.startsWith(failure)) << describe();
    EXPECT_EQ(snapshot->entries.last().kind, BridgeSurfaceEvent::Kind::error) << describe();
    EXPECT_EQ(said->origin, BridgeSurfaceEvent::Origin::provider) << describe();
    EXPECT_EQ(rowsCarrying(stored->entries, failure), 1) << describe();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, WindowAnswerOnceTest,
    ::testing::Values(
        WindowCase{"CodexWithoutPhase", "Hello from fake codex model.",
                   [](WindowAnswerOnceTest& test) { return test.codex(std::nullopt); }, "Codex"},
        WindowCase{"CodexFinalAnswer", "Hello from fake codex model.",
                   [](WindowAnswerOnceTest& test) { return test.codex(QStringLiteral("final_answer")); },
                   "Codex"},
        WindowCase{"Claude", "Hello from fake claude.",
                   [](WindowAnswerOnceTest& test) { return test.claude(); }, "Claude"},
        WindowCase{"ClaudeList", releaseChecklist(), [](WindowAnswerOnceTest& test) { return test.claude(); },
                   "Claude"},
        WindowCase{"LocalEndpoint", "Hello from the local model.",
                   [](WindowAnswerOnceTest& test) { return test.localEndpoint(); }, "OpenAI Compatible"},
        WindowCase{"CustomProviderList", releaseChecklist(),
                   [](WindowAnswerOnceTest& test) { return test.customProvider(); }, "Mine"},
        // The endpoint breaks its answer off with an error object and no "[DONE]".
        WindowCase{
            "LocalEndpointBrokenOff", "Partial answer about the loader.",
            [](WindowAnswerOnceTest& test) { return test.localEndpoint(true); }, "OpenAI Compatible",
            "OpenAI Compatible execution failed: Local server stopped with an error: Upstream failure"},
        WindowCase{"CustomProviderFails", "Partial answer from the fake provider.",
                   [](WindowAnswerOnceTest& test) { return test.customProvider("model file missing"); },
                   "Mine", "Mine execution failed: Custom provider command failed (1): model file missing"},
        WindowCase{"AntigravityChosenBeforeTheWindowOpened", "Hello from agy.",
                   [](WindowAnswerOnceTest& test) { return test.antigravityChosenBeforeTheWindowOpened(); },
                   "Antigravity"},
        WindowCase{"CodexNamingAnError", answerNamingAnError,
                   [](WindowAnswerOnceTest& test) { return test.codex(std::nullopt); }, "Codex"},
        WindowCase{"ClaudeNamingAFailure", answerNamingAFailure,
                   [](WindowAnswerOnceTest& test) { return test.claude(); }, "Claude"},
        WindowCase{"LocalEndpointNamingAnError", answerNamingAnError,
                   [](WindowAnswerOnceTest& test) { return test.localEndpoint(); }, "OpenAI Compatible"},
        WindowCase{"CustomProviderNamingAFailure", answerNamingAFailure,
                   [](WindowAnswerOnceTest& test) { return test.customProvider(); }, "Mine"},
        WindowCase{"ClaudeAfterAnErrorNote",
                   "No Errors found; the latest tests pass.",
                   [](WindowAnswerOnceTest& test) { return test.claude(); },
                   "Claude",
                   {},
                   "Error: the notes file was empty."},
        // An answer that speaks of limits is the agent's answer, named by the agent, whichever agent gave it.
        WindowCase{"CodexSpeakingOfLimits", answerSpeakingOfLimits,
                   [](WindowAnswerOnceTest& test) { return test.codex(std::nullopt); }, "Codex"},
        WindowCase{"ClaudeSpeakingOfLimits", answerSpeakingOfLimits,
                   [](WindowAnswerOnceTest& test) { return test.claude(); }, "Claude"},
        WindowCase{"LocalEndpointSpeakingOfLimits", answerSpeakingOfLimits,
                   [](WindowAnswerOnceTest& test) { return test.localEndpoint(); }, "OpenAI Compatible"},
        WindowCase{"CustomProviderSpeakingOfLimits", answerSpeakingOfLimits,
                   [](WindowAnswerOnceTest& test) { return test.customProvider(); }, "Mine"},
        // A command that failed speaking of a rate limit is the command's failure: the answer follows it.
        WindowCase{"CodexAfterAFailedCommandSpeakingOfLimits",
                   "The service was busy, so I read the cached copy instead.",
                   [](WindowAnswerOnceTest& test) { return test.codexAfterAFailedCommand(); }, "Codex"},
        WindowCase{"AntigravitySpeakingOfLimits", answerSpeakingOfLimits,
                   [](WindowAnswerOnceTest& test) { return test.antigravityChosenBeforeTheWindowOpened(); },
                   "Antigravity"},
        // How a run ends: what the agent said before it failed is its own row, then the failure's.
        WindowCase{"CodexFailingAfterPartialOutput", "Partial answer so far.",
                   [](WindowAnswerOnceTest& test) { return test.codexFailingAfterPartialOutput(); }, "Codex",
                   "Codex execution failed: Codex turn failed: stream disconnected before completion: "
                   "Upstream failure in the middle of the answer."},
        WindowCase{"ClaudeFailingAfterPartialOutput", "Partial answer so far.",
                   [](WindowAnswerOnceTest& test) { return test.claudeFailingAfterPartialOutput(); },
                   "Claude",
                   "Claude execution failed: API Error: 500 Upstream failure in the middle of the answer."},
        WindowCase{"AntigravityFailsAfterOutput", "Partial answer from agy.",
                   [](WindowAnswerOnceTest& test) { return test.antigravity("model file missing"); },
                   "Antigravity",
                   "Antigravity execution failed: Custom provider command failed (1): model file missing"},
        WindowCase{"LocalEndpointWithEmptyErrors", "Hello from the local model, in two pieces.",
                   [](WindowAnswerOnceTest& test) { return test.localEndpointWithEmptyErrors(); },
                   "OpenAI Compatible"},
        // The agent's notes are its text whatever their words.
        WindowCase{"ClaudeAfterAWorkNote",
                   "The tests pass.",
                   [](WindowAnswerOnceTest& test) { return test.claude(); },
                   "Claude",
                   {},
                   "Running npm test now."},
        WindowCase{"ClaudeAfterALimitNote",
                   "The search works again.",
                   [](WindowAnswerOnceTest& test) { return test.claude(); },
                   "Claude",
                   {},
                   "The search API hit its usage limit, so I read the cached copy instead."},
        // The answer repeats the note before it whole, as itself or as its first paragraph: its words are
        // one row, the answer's.
        WindowCase{"CodexNoteRepeatedAsTheAnswer",
                   "The loader reads the new key now.",
                   [](WindowAnswerOnceTest& test) { return test.codexAfterANote(); },
                   "Codex",
                   {},
                   "The loader reads the new key now."},
        WindowCase{"CodexNoteRepeatedInTheAnswer",
                   "The loader reads the new key now.\n\nThe tests pass.",
                   [](WindowAnswerOnceTest& test) { return test.codexAfterANote(); },
                   "Codex",
                   {},
                   "The loader reads the new key now."},
        WindowCase{"ClaudeNoteRepeatedInTheAnswer",
                   "The loader reads the new key now.\n\nThe tests pass.",
                   [](WindowAnswerOnceTest& test) { return test.claude(); },
                   "Claude",
                   {},
                   "The loader reads the new key now."},
        // An answer longer than a chat message, from agents that print it as they go.
        WindowCase{"ClaudeLong", longAnswer(), [](WindowAnswerOnceTest& test) { return test.claude(); },
                   "Claude"},
        WindowCase{"CustomProviderLong", longAnswer(),
                   [](WindowAnswerOnceTest& test) { return test.customProvider(); }, "Mine"},
        WindowCase{"AntigravityLong", longAnswer(),
                   [](WindowAnswerOnceTest& test) { return test.antigravity(); }, "Antigravity"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// Two agents asked in turn from the composer, with the agent switched between them by a line typed there.
class WindowSenderTest : public WindowOverRuntimeTest {
public:
    // The rows of the page as the user reads them: who said it, and what.
    QString pageRows() const {
        return evaluateInPage(*view,
                              QStringLiteral("[...document.querySelectorAll('#messages .entry')]"
                                             ".map(e => e.querySelector('.sender').textContent + ': ' +"
                                             " e.querySelector('.bubble').innerText).join('\\n')"))
            .toString();
    }

    // Who the page says said `text`: the sender of the newest row that holds it; empty without one. With
    // `part` ".badge", the profile the row names.
    QString senderOnPage(const QString& text, const QString& part = QStringLiteral(".sender")) const {
        const QString quoted =
            QString::fromUtf8(QJsonDocument(QJsonArray{text, part}).toJson(QJsonDocument::Compact));
        return evaluateInPage(*view, QStringLiteral("(() => { const said = [...document.querySelectorAll("
                                                    "'#messages .entry')].filter(e => e.querySelector("
                                                    "'.bubble').innerText.includes(%1[0]));"
                                                    " return said.length ? said[said.length - 1]"
                                                    ".querySelector(%1[1]).textContent : ''; })()")
                                         .arg(quoted))
            .toString();
    }

    // Typed in the composer; done once the run is over and its answer is one row of the conversation.
    void ask(const QString& prompt, const QString& answer) {
        ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, prompt));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& rows = window->content().conversation().entries();
                return std::count_if(rows.begin(), rows.end(),
                                     [&](const BridgeConversationEntry& row) {
                                         return row.text.contains(answer);
                                     }) == 1 &&
                       !runtime().promptRunner().isExecuting();
            },
            120'000))
            << describe();
    }

    void openWindow(bool restoresRows = false) {
        ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view, restoresRows));
    }

    BridgeWebView* view = nullptr;
};

// An answer stays the answer of the agent that ran it: after the user picks another agent its row still
// names the first, and so does a window that restores the conversation later, whatever is selected then.
TEST_F(WindowSenderTest, EachAnswerNamesTheAgentThatRanItAfterASwitchAndARestore) {
    const QString codexSays = QStringLiteral("The loader reads the file in one pass.");
    const QString claudeSays = QStringLiteral("The parser keeps the comments.");
    responses.replyText = codexSays;
    messages.replyText = claudeSays;
    if (const auto missing = useRealCodex(env, settings, responses))
        GTEST_SKIP() << *missing;
    if (const auto missing = useRealClaude(env, settings, runtime().selections(), messages))
        GTEST_SKIP() << *missing;
    runtime().selections().selectProvider(AgentProvider::codex, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(openWindow());

    ASSERT_NO_FATAL_FAILURE(ask(QStringLiteral("What does the loader do?"), codexSays));
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, QStringLiteral("/provider claude")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime().selections().provider() == AgentProvider::claude; },
                                otherProcessWait))
        << describe();
    ASSERT_NO_FATAL_FAILURE(ask(QStringLiteral("And the parser?"), claudeSays));

    const auto eachNamesItsAgent = [&] {
        return senderOnPage(codexSays) == QStringLiteral("Codex") &&
               senderOnPage(claudeSays) == QStringLiteral("Claude");
    };
    EXPECT_TRUE(QTest::qWaitFor(eachNamesItsAgent, otherProcessWait)) << pageRows().toStdString();

    // The program started again: its window restores the stored rows, with Claude still selected.
    app.reset();
    app =
        std::make_unique<CorvaneApplication>(settings, CorvaneApplication::Options{.underTestRunner = true});
    window = app->openMainWindow();
    ASSERT_NO_FATAL_FAILURE(openWindow(true));
    EXPECT_EQ(runtime().selections().provider(), AgentProvider::claude);
    EXPECT_TRUE(QTest::qWaitFor(eachNamesItsAgent, otherProcessWait)) << pageRows().toStdString();
}

// An answer keeps the work profile it ran under: after the user picks another its badge still names the
// first, and so does a window that restores the conversation later, whatever is picked then.
TEST_F(WindowSenderTest, EachAnswerNamesTheProfileItRanUnderAfterASwitchAndARestore) {
    const QString underDefault = QStringLiteral("The loader reads the file in one pass.");
    const QString underArchitect = QStringLiteral("The loader should stream the file instead.");
    responses.replyText = underDefault;
    if (const auto missing = useRealCodex(env, settings, responses))
        GTEST_SKIP() << *missing;
    runtime().selections().selectProvider(AgentProvider::codex, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const auto pick = [&](const QString& profile) {
        ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, QStringLiteral("/profile ") + profile));
        ASSERT_TRUE(QTest::qWaitFor([&] { return runtime().selections().workProfile().id == profile; },
                                    otherProcessWait))
            << describe();
    };

    ASSERT_NO_FATAL_FAILURE(ask(QStringLiteral("What does the loader do?"), underDefault));
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("architect")));
    responses.replyText = underArchitect;
    ASSERT_NO_FATAL_FAILURE(ask(QStringLiteral("And what should it do?"), underArchitect));
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("reviewer")));

    const QString badge = QStringLiteral(".badge");
    const auto eachNamesItsProfile = [&] {
        return senderOnPage(underDefault, badge) == QStringLiteral("Default") &&
               senderOnPage(underArchitect, badge) == QStringLiteral("Architect");
    };
    EXPECT_TRUE(QTest::qWaitFor(eachNamesItsProfile, otherProcessWait)) << pageRows().toStdString();

    app.reset();
    app =
        std::make_unique<CorvaneApplication>(settings, CorvaneApplication::Options{.underTestRunner = true});
    window = app->openMainWindow();
    ASSERT_NO_FATAL_FAILURE(openWindow(true));
    EXPECT_EQ(runtime().selections().workProfile().id, QStringLiteral("reviewer"));
    EXPECT_TRUE(QTest::qWaitFor(eachNamesItsProfile, otherProcessWait)) << pageRows().toStdString();
}

// A question of a run keeps the name of the agent that asked it after the user picks another, and the
// cancel of that run names the agent it stops.
TEST_F(WindowSenderTest, ARunsQuestionAndItsCancelNameItsAgentAfterASwitch) {
    messages.toolCall = FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo checking"}}};
    messages.replyText = QStringLiteral("Checked.");
    if (const auto missing = useRealClaude(env, settings, runtime().selections(), messages))
        GTEST_SKIP() << *missing;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, QStringLiteral("Check the folder")));
    const QString asked = QStringLiteral("Claude wants to use Bash.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return senderOnPage(asked) == QStringLiteral("Claude"); }, 120'000))
        << pageRows().toStdString();

    // Codex picked while Claude waits (in the sidebar: this machine's test has no Codex for "/provider").
    runtime().selections().selectProvider(AgentProvider::codex, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, QStringLiteral("/cancel")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !senderOnPage(QStringLiteral("cancel signal sent.")).isEmpty(); }, otherProcessWait))
        << pageRows().toStdString();
    EXPECT_TRUE(pageRows().contains(QStringLiteral("Claude cancel signal sent.")))
        << pageRows().toStdString();
    EXPECT_EQ(senderOnPage(asked), QStringLiteral("Claude")) << pageRows().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runtime().promptRunner().isExecuting(); }, otherProcessWait));
}

// Claude's question about a command that holds what a display would reorder or hide shows, on the page,
// every such character as its code and says the command holds them; the page never gets the characters.
TEST_F(WindowSenderTest, AQuestionShowsTheCharactersACommandWouldHide) {
    messages.toolCall = FakeMessagesServer::ToolCall{
        "Bash",
        QJsonObject{{"command", QString::fromUtf16(u"touch mark-1 \u2066HIDDEN-RAN\u2069\u202Ex\u200B")}}};
    messages.replyText = QStringLiteral("Not run.");
    if (const auto missing = useRealClaude(env, settings, runtime().selections(), messages))
        GTEST_SKIP() << *missing;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, QStringLiteral("Touch it")));
    const QString shown =
        QString::fromUtf8("command: touch mark-1 ⟦U+2066⟧HIDDEN-RAN⟦U+2069⟧⟦U+202E⟧x⟦U+200B⟧");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageRows().contains(shown); }, 120'000))
        << pageRows().toStdString();
    const QString rows = pageRows();
    EXPECT_TRUE(rows.contains(shown + "\n" + hiddenCharactersNotice("The command"))) << rows.toStdString();
    for (const char16_t hidden : {u'\u2066', u'\u2069', u'\u202E', u'\u200B'})
        EXPECT_FALSE(rows.contains(QChar(hidden))) << rows.toStdString();
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, QStringLiteral("/cancel")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runtime().promptRunner().isExecuting(); }, otherProcessWait));
}

} // namespace
} // namespace corvane::test
