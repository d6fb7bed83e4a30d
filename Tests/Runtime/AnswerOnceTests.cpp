#include "PromptedRuntimeFixture.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/VocabularySettings.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString fakeAgy = testSourcePath(QStringLiteral("../Endpoints/Fixtures/agy"));
const QString providerFixtures = testSourcePath(QStringLiteral("../CustomProviders/Fixtures/"));

class AnswerOnceTest;

// An answer the output classifiers take for a list of choices: a bracketed heading and ten bullet lines.
QString releaseChecklist(int steps = 10) {
    QStringList lines{QStringLiteral("[Release checklist]")};
    for (int step = 1; step <= steps; ++step)
        lines << QStringLiteral("- Step %1: check the part of the release that item %1 names, then note it.")
                     .arg(step);
    return lines.join('\n');
}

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

// A command that fails, saying what a service past its rate limit says: the command's words, never the
// agent's limit.
const QString failingCommandSpeakingOfLimits =
    QStringLiteral("echo '429 Too Many Requests: rate limit reached, try again later'; exit 1");

// One way of answering: the agent, what it answers, and how the test puts it in place. `prepare` returns
// why the case cannot run here, or nothing.
struct AgentCase {
    const char* name;
    QString answer;
    QString earlier; // a message the agent sends before its answer, when it does
    std::function<std::optional<std::string>(AnswerOnceTest&)> prepare;
    // What the window is told the reply is: a failure the run ends in, after what came before it, is
    // told as an error.
    BridgeSurfaceEvent::Kind kind = BridgeSurfaceEvent::Kind::finalResponse;
    // The reply of a run that fails, naming the agent that ran; `answer` is then what the agent said
    // before it failed, if anything.
    QString failure{};
};

void PrintTo(const AgentCase& agentCase, std::ostream* out) {
    *out << agentCase.name;
}

// A running bridge with one selected project and the case's agent, prompted as a person would.
class AnswerOnceTest : public PromptedRuntimeTest, public ::testing::WithParamInterface<AgentCase> {
public:
    std::optional<std::string> codex(std::optional<QString> phase) {
        responses.replyText = GetParam().answer;
        responses.phase = std::move(phase);
        return useRealCodex(env, settings, responses);
    }

    // Codex first says `preamble` and runs a command, then answers. It runs the command without a sandbox
    // of its own, which not every machine can start.
    std::optional<std::string> codexAfterANote(const QString& preamble) {
        responses.replyText = GetParam().answer;
        responses.toolCallEachTurn = FakeResponsesServer::commandCall(QStringLiteral("echo checking"));
        responses.toolCallPreamble = preamble;
        workShown = QStringLiteral("echo checking");
        VocabularySettings::codexDefaultSandbox.write(settings, toString(CodexSandboxMode::dangerFullAccess));
        return useRealCodex(env, settings, responses);
    }

    // Codex first runs a command that fails with words of a limit, then answers.
    std::optional<std::string> codexAfterAFailedCommand() {
        responses.replyText = GetParam().answer;
        responses.toolCallEachTurn = FakeResponsesServer::commandCall(failingCommandSpeakingOfLimits);
        VocabularySettings::codexDefaultSandbox.write(settings, toString(CodexSandboxMode::dangerFullAccess));
        return useRealCodex(env, settings, responses);
    }

    // With a preamble, the model first says it and reads a file of the project, then answers.
    std::optional<std::string> claude(const QString& preamble = {}) {
        messages.replyText = GetParam().answer;
        if (!preamble.isEmpty()) {
            QFile notes(project + "/notes.txt");
            if (!notes.open(QIODevice::WriteOnly) || notes.write("plain notes\n") < 0)
                return "the project's file could not be written";
            messages.toolCall = FakeMessagesServer::ToolCall{
                "Read", QJsonObject{{"file_path", project + "/notes.txt"}}, preamble};
            workShown = QStringLiteral("notes.txt");
        }
        return useRealClaude(env, settings, runtime->selections(), messages);
    }

    std::optional<std::string> codexFailingAfterPartialOutput() {
        return useRealCodexFailingAfter(env, settings, responses, GetParam().answer);
    }

    // The model service fails after the model said `partial`.
    std::optional<std::string> claudeFailingAfter(const QString& partial) {
        messages.replyText = partial;
        messages.failureAfterText = QStringLiteral("Upstream failure in the middle of the answer.");
        return useRealClaude(env, settings, runtime->selections(), messages);
    }

    std::optional<std::string> antigravity() {
        const QString bin = env.root() + QStringLiteral("/bin");
        if (!QDir().mkpath(bin) || !QFile::copy(fakeAgy, bin + "/agy"))
            return "the Antigravity stand-in could not be put in place";
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
        env.setVariable("FAKE_AGY_STDOUT", GetParam().answer.toUtf8());
        runtime->selections().selectCustomProvider(
            CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);
        return std::nullopt;
    }

    std::optional<std::string> localEndpoint() {
        const QString answer = GetParam().answer;
        endpoint.replies = {FakeChatCompletionsServer::streamedText(
            {answer.left(answer.size() / 2), answer.mid(answer.size() / 2)})};
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        return std::nullopt;
    }

    // The endpoint streams the case's answer, then breaks it off with an error object.
    std::optional<std::string> localEndpointBrokenOff(const QString& message) {
        const QString answer = GetParam().answer;
        endpoint.replies = {FakeChatCompletionsServer::brokenOff(
            {answer.left(answer.size() / 2), answer.mid(answer.size() / 2)}, message)};
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        return std::nullopt;
    }

    // The endpoint streams the case's answer with an empty error object between its pieces.
    std::optional<std::string> localEndpointWithEmptyErrors() {
        const QString answer = GetParam().answer;
        endpoint.replies = {FakeChatCompletionsServer::withEmptyErrors(
            {answer.left(answer.size() / 2), answer.mid(answer.size() / 2)})};
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        return std::nullopt;
    }

    // The Antigravity stand-in says the case's answer, then fails with `error`.
    std::optional<std::string> antigravityFailing(const QString& error) {
        env.setVariable("FAKE_AGY_STDERR", error.toUtf8());
        env.setVariable("FAKE_AGY_EXIT", "1");
        return antigravity();
    }

    // The agent says the case's answer, then fails with `error` on its standard error.
    std::optional<std::string> failingCustomProvider(const QString& error) {
        env.setVariable("FAKE_PROVIDER_EXIT", "1");
        env.setVariable("FAKE_PROVIDER_ERROR", error.toUtf8());
        return customProvider(CustomProviderPreset::printStdin);
    }

    // The other program, over the same settings, selects Antigravity from its terminal while this one runs;
    // the Antigravity stand-in says the case's answer, then fails with `error`.
    std::optional<std::string> antigravityChosenInTheOtherProgram(const QString& error) {
        const QString bin = env.root() + QStringLiteral("/bin");
        if (!QDir().mkpath(bin) || !QFile::copy(fakeAgy, bin + "/agy"))
            return "the Antigravity stand-in could not be put in place";
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
        env.setVariable("FAKE_AGY_STDOUT", GetParam().answer.toUtf8());
        env.setVariable("FAKE_AGY_STDERR", error.toUtf8());
        env.setVariable("FAKE_AGY_EXIT", "1");
        otherProgram = makeRuntime(settings);
        const auto chosen = awaitTask(
            otherProgram->cliSurface().submitCLISurfaceInput(QStringLiteral("/provider antigravity")), 60s);
        if (!chosen)
            return "the other program did not take the selection";
        return std::nullopt;
    }

    // The provider prints Codex exec JSON lines, or, when it takes the prompt on standard input, the case's
    // answer as plain text.
    std::optional<std::string> customProvider(CustomProviderPreset preset, const QByteArray& pause = {}) {
        CustomProviderProbeResult probe;
        probe.detectedPreset = preset;
        const bool plain = preset == CustomProviderPreset::printStdin;
        if (plain) {
            env.setVariable("FAKE_PROVIDER_ANSWER", GetParam().answer.toUtf8());
            env.setVariable("FAKE_PROVIDER_PAUSE", pause);
        }
        const auto mine =
            awaitTask(runtime->customProviderStore().add(
                          "Mine",
                          providerFixtures + (plain ? "stdin-answer-provider.sh" : "codex-jsonl-provider.sh"),
                          probe))
                .value();
        if (!mine)
            return "the provider could not be registered";
        runtime->selections().selectCustomProvider(mine->id, true);
        return std::nullopt;
    }

    // What the run replies: its answer, or the failure it ends with.
    static QString reply() { return GetParam().failure.isEmpty() ? GetParam().answer : GetParam().failure; }
    // The note before the answer where the fronts keep it: an answer that repeats it whole stands for it.
    static QString earlierShown() {
        return GetParam().answer.contains(GetParam().earlier) ? QString() : GetParam().earlier;
    }

    // Prompts from the chat and waits until the run is over and its reply is in.
    ::testing::AssertionResult promptFromTelegram(const QString& text, qint64 promptID) {
        runtime->startBridge();
        if (!server.waitForRequests("getUpdates", 1))
            return ::testing::AssertionFailure() << "the bridge never polled";
        server.queueUpdate(
            QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, text, owner, promptID)}});
        const bool answered = QTest::qWaitFor(
            [&] {
                for (const auto& message : server.chatMessages(chat))
                    if (message.text.contains(reply()) && message.replyTo == promptID)
                        return !runtime->promptRunner().isExecuting();
                return false;
            },
            120'000);
        if (!answered)
            return ::testing::AssertionFailure() << "no reply to the prompt: " << describe();
        settle();
        return ::testing::AssertionSuccess();
    }

    // Whatever a run left under way (a live edit, a progress message, a held text, a mirror) has its time
    // to land: a quiet spell from the last call to the chat or the last word to the window or the
    // terminal, longer than the live messages' debounce and the progress flush.
    void settle() {
        // What the bridge still has to send is known to it: waited for as it goes, however slow the machine,
        // before the quiet spell that catches whatever would go after it.
        (void)QTest::qWaitFor(
            [this] {
                return runtime->outbox().isIdle() && runtime->liveResponses().isIdle() &&
                       !runtime->promptRunner().isExecuting();
            },
            otherProcessWait);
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

    QList<FakeChatMessage> carryingTheAnswer() const {
        QList<FakeChatMessage> carrying;
        for (const auto& message : server.chatMessages(chat))
            if (message.text.contains(GetParam().answer))
                carrying.append(message);
        return carrying;
    }

    // The chat as a person sees it, a line per message: the id of the message it answers, then its text,
    // or "<answer>" for a message that begins with the answer (or what the agent said before it failed).
    std::string shownInChat() const {
        QStringList shown;
        for (const auto& message : server.chatMessages(chat)) {
            // A build younger than five minutes says so once when it starts: that depends on the clock.
            if (message.text.endsWith(QLatin1String(" is now online.")))
                continue;
            // A failure is told in the agent's words, which may go on with advice and an address of the
            // moment: what the row expects begins it.
            const QString& failure = GetParam().failure;
            const bool failed = !failure.isEmpty() && message.text.startsWith(failure);
            shown << (message.replyTo ? QString::number(*message.replyTo) + QStringLiteral("> ")
                                      : QString()) +
                         (!GetParam().answer.isEmpty() && message.text.startsWith(GetParam().answer)
                              ? QStringLiteral("<answer>")
                          : failed ? failure
                                   : message.text);
        }
        return shown.join('\n').toStdString();
    }

    // The requests from the `from`th on that put the reply into a message: sent once, as the reply, it is
    // never edited into the live message either (which goes at the end) nor posted first and deleted.
    std::pair<qsizetype, qsizetype> sentAndEditedAnswers(qsizetype from) const {
        const auto requests = server.requests();
        qsizetype sent = 0;
        qsizetype edited = 0;
        for (qsizetype i = from; i < requests.size(); ++i) {
            if (!requests[i].json.value("text").toString().contains(reply()))
                continue;
            sent += requests[i].method == "sendMessage";
            edited += requests[i].method == "editMessageText";
        }
        return {sent, edited};
    }

    QList<BridgeSurfaceEvent> eventsCarrying(const QString& text, qsizetype from) const {
        QList<BridgeSurfaceEvent> carrying;
        for (qsizetype i = from; i < events.size(); ++i)
            if (events[i].message.text.contains(text))
                carrying.append(events[i]);
        return carrying;
    }
    QList<BridgeSurfaceEvent> eventsCarryingTheAnswer(qsizetype from) const {
        return eventsCarrying(GetParam().answer, from);
    }

    std::string describe() const {
        QStringList lines;
        for (const auto& message : server.chatMessages(chat))
            lines << QStringLiteral("#%1 %2: %3")
                         .arg(message.messageID)
                         .arg(message.replyTo ? QString::number(*message.replyTo) : QStringLiteral("-"),
                              message.text);
        QStringList requests;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                requests << request.method + " " + QString::fromUtf8(request.body.left(200));
        QStringList published;
        for (const auto& event : events)
            published << toString(event.origin) + " " + toString(event.kind) + ": " +
                             event.message.text.left(80);
        return ("\nchat:\n" + lines.join('\n') + "\nrequests:\n" + requests.join('\n') + "\nevents:\n" +
                published.join('\n'))
            .toStdString();
    }

    FakeChatCompletionsServer endpoint;
    std::unique_ptr<BridgeRuntimeModel> otherProgram;
    // What the terminal's line of the work the agent does after its note holds.
    QString workShown;
};

TEST_P(AnswerOnceTest, EveryFrontShowsTheAnswerOnce) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    const QString answer = GetParam().answer;
    const QString failure = GetParam().failure;
    // How the chat shows the run's reply to the message `promptID`: the answer, or what the agent said
    // before it failed and then the failure.
    const auto replyShown = [&](const QString& promptID) {
        if (failure.isEmpty())
            return QStringList{promptID + QStringLiteral("> <answer>")};
        if (answer.isEmpty())
            return QStringList{promptID + QStringLiteral("> ") + failure};
        return QStringList{QStringLiteral("<answer>"), promptID + QStringLiteral("> ") + failure};
    };

    // The chat: one message carries the reply to the prompt, and nothing of the run's live progress is
    // left; what the agent said before its answer, or before it failed, stays.
    constexpr qint64 promptID = 103;
    ASSERT_TRUE(promptFromTelegram(QStringLiteral("hello"), promptID));
    using Counts = std::pair<qsizetype, qsizetype>;
    EXPECT_EQ(sentAndEditedAnswers(0), Counts(1, 0)) << describe();
    QStringList expected;
    if (!earlierShown().isEmpty())
        expected << earlierShown();
    expected << replyShown(QString::number(promptID));
    EXPECT_EQ(shownInChat(), expected.join('\n').toStdString()) << describe();
    // The window hears of the chat's answer as an answer, whatever its words, and of nothing else that
    // carries it.
    if (GetParam().kind != BridgeSurfaceEvent::Kind::error && GetParam().failure.isEmpty()) {
        for (const auto& event : eventsCarryingTheAnswer(0))
            EXPECT_NE(event.kind, BridgeSurfaceEvent::Kind::error) << describe();
    }

    // The window: the answer is published once as the answer, and nothing repeats it afterwards (the
    // agent's own message that carried it earlier is progress, which the window folds into the answer);
    // its Telegram copy answers the mirrored prompt, once.
    qsizetype firstEvent = events.size();
    qsizetype firstRequest = server.requests().size();
    const auto window =
        awaitTask(runtime->windowFront().submitText(QStringLiteral("hello again"), std::nullopt), 120s);
    ASSERT_TRUE(window);
    // The chat has the reply to the window's copy of the prompt.
    settle([&] {
        const auto shown = server.chatMessages(chat);
        return std::any_of(shown.begin(), shown.end(), [&](const FakeChatMessage& copy) {
            return copy.text.endsWith(QLatin1String("\nhello again")) &&
                   std::any_of(shown.begin(), shown.end(), [&](const FakeChatMessage& message) {
                       return message.replyTo == copy.messageID && message.text.contains(reply());
                   });
        });
    });
    const auto published = eventsCarrying(reply(), firstEvent);
    QList<BridgeSurfaceEvent> answers;
    for (const auto& event : published)
        if (event.origin != BridgeSurfaceEvent::Origin::provider)
            answers.append(event);
    ASSERT_EQ(answers.size(), 1) << describe();
    EXPECT_EQ(answers.first().origin, BridgeSurfaceEvent::Origin::app);
    if (failure.isEmpty()) {
        EXPECT_EQ(answers.first().kind, GetParam().kind) << describe();
    } else {
        EXPECT_EQ(answers.first().kind, BridgeSurfaceEvent::Kind::error) << describe();
    }
    if (!failure.isEmpty() && !answer.isEmpty()) {
        // What the agent said before it failed is its own, shown before the failure.
        const auto said = eventsCarryingTheAnswer(firstEvent);
        ASSERT_FALSE(said.isEmpty()) << describe();
        for (const auto& event : said)
            EXPECT_EQ(event.origin, BridgeSurfaceEvent::Origin::provider) << describe();
        EXPECT_LT(events.indexOf(said.last()), events.indexOf(answers.first())) << describe();
    }
    EXPECT_EQ(published.last().id, answers.first().id)
        << "progress repeated the answer after it" << describe();
    const QString mirrored = QString::fromUtf8("\xF0\x9F\x93\xB1 app\nhello again");
    const auto shown = server.chatMessages(chat);
    const auto mirroredPrompt = std::find_if(shown.begin(), shown.end(),
                                             [&](const FakeChatMessage& m) { return m.text == mirrored; });
    ASSERT_NE(mirroredPrompt, shown.end()) << describe();
    expected << mirrored;
    if (!earlierShown().isEmpty())
        expected << earlierShown();
    expected << replyShown(QString::number(mirroredPrompt->messageID));
    EXPECT_EQ(shownInChat(), expected.join('\n').toStdString()) << describe();
    EXPECT_EQ(sentAndEditedAnswers(firstRequest), Counts(1, 0)) << describe();

    // The terminal: the answer comes back once, and no other line of the runtime repeats it, nor prints a
    // part of it as progress.
    firstEvent = events.size();
    firstRequest = server.requests().size();
    const auto terminal =
        awaitTask(runtime->cliSurface().submitCLISurfaceInput(QStringLiteral("hello once more")), 120s);
    ASSERT_TRUE(terminal);
    // The chat has the copy of the terminal's reply.
    settle([&] { return sentAndEditedAnswers(firstRequest).first > 0; });
    const auto printed =
        std::count_if(terminal->appended.begin(), terminal->appended.end(),
                      [&](const BridgeSurfaceMessage& m) { return m.text.contains(reply()); });
    EXPECT_EQ(printed, 1) << describe();
    const QString firstLine = answer.section('\n', 0, 0);
    if (failure.isEmpty()) {
        for (const QString& line : printedOnTerminal)
            EXPECT_FALSE(line.contains(firstLine)) << "printed as progress: " << line.toStdString();
        // What the agent said before its answer is printed once, before the work it told of, unless the
        // answer says it.
        if (const QString earlier = GetParam().earlier; !earlier.isEmpty()) {
            const QString said = QLatin1Char('\n') + earlier;
            EXPECT_EQ(printedOnTerminal.count(said), earlierShown().isEmpty() ? 0 : 1)
                << printedOnTerminal.join('|').toStdString() << describe();
            const auto work = std::find_if(printedOnTerminal.begin(), printedOnTerminal.end(),
                                           [&](const QString& line) { return line.contains(workShown); });
            EXPECT_NE(work, printedOnTerminal.end()) << printedOnTerminal.join('|').toStdString();
            if (!earlierShown().isEmpty()) {
                EXPECT_LT(printedOnTerminal.indexOf(said), work - printedOnTerminal.begin())
                    << printedOnTerminal.join('|').toStdString();
            }
        }
    } else if (!answer.isEmpty()) {
        // What the agent said before it failed is told once, before the failure.
        QStringList shown = printedOnTerminal;
        for (const auto& message : terminal->appended)
            shown << message.text;
        EXPECT_EQ(shown.filter(firstLine).size(), 1) << shown.join('\n').toStdString();
    }
    for (const auto& event : eventsCarrying(reply(), firstEvent))
        EXPECT_EQ(event.origin, BridgeSurfaceEvent::Origin::provider)
            << "the terminal prints script and reminder events" << describe();
    // The chat that followed the run gets the terminal's reply in place of its live message: the answer
    // once, as that reply, never edited into the live message.
    EXPECT_EQ(sentAndEditedAnswers(firstRequest), Counts(1, 0)) << describe();

    // No front was told of a limit, nor offered to recover from one: no agent here reached its limit.
    for (const auto& event : events)
        EXPECT_NE(event.kind, BridgeSurfaceEvent::Kind::usageLimit) << describe();
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.body.contains("limit:remind:")) << describe();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, AnswerOnceTest,
    ::testing::Values(
        AgentCase{"CodexWithoutPhase",
                  "Hello from fake codex model.",
                  {},
                  [](AnswerOnceTest& test) { return test.codex(std::nullopt); }},
        AgentCase{"CodexFinalAnswer",
                  "Hello from fake codex model.",
                  {},
                  [](AnswerOnceTest& test) { return test.codex(QStringLiteral("final_answer")); }},
        AgentCase{
            "Claude", "Hello from fake claude.", {}, [](AnswerOnceTest& test) { return test.claude(); }},
        AgentCase{"ClaudeAfterReadingAFile", "Hello from fake claude.", "Let me read the notes first.",
                  [](AnswerOnceTest& test) { return test.claude(test.GetParam().earlier); }},
        AgentCase{
            "Antigravity", "Hello from agy.", {}, [](AnswerOnceTest& test) { return test.antigravity(); }},
        AgentCase{"LocalEndpoint",
                  "Hello from the local model.",
                  {},
                  [](AnswerOnceTest& test) { return test.localEndpoint(); }},
        AgentCase{
            "CustomProvider",
            "Hello from the fake provider.",
            {},
            [](AnswerOnceTest& test) { return test.customProvider(CustomProviderPreset::printPositional); }},
        AgentCase{"CustomProviderList",
                  releaseChecklist(),
                  {},
                  [](AnswerOnceTest& test) { return test.customProvider(CustomProviderPreset::printStdin); }},
        AgentCase{"AntigravityList",
                  releaseChecklist(),
                  {},
                  [](AnswerOnceTest& test) { return test.antigravity(); }},
        // Quiet longer than the progress waits before it shows held text: the first half is shown alone.
        AgentCase{
            "CustomProviderListWithAPause",
            releaseChecklist(20),
            {},
            [](AnswerOnceTest& test) { return test.customProvider(CustomProviderPreset::printStdin, "4"); }},
        AgentCase{"CodexList",
                  releaseChecklist(),
                  {},
                  [](AnswerOnceTest& test) { return test.codex(std::nullopt); }},
        AgentCase{"ClaudeList", releaseChecklist(), {}, [](AnswerOnceTest& test) { return test.claude(); }},
        // An answer that names an error or a failure is still the answer.
        AgentCase{"CodexNamingAnError",
                  answerNamingAnError,
                  {},
                  [](AnswerOnceTest& test) { return test.codex(std::nullopt); }},
        AgentCase{"ClaudeNamingAFailure",
                  answerNamingAFailure,
                  {},
                  [](AnswerOnceTest& test) { return test.claude(); }},
        AgentCase{"AntigravityNamingAnError",
                  answerNamingAnError,
                  {},
                  [](AnswerOnceTest& test) { return test.antigravity(); }},
        AgentCase{"LocalEndpointNamingAFailure",
                  answerNamingAFailure,
                  {},
                  [](AnswerOnceTest& test) { return test.localEndpoint(); }},
        AgentCase{"CustomProviderNamingAnError",
                  answerNamingAnError,
                  {},
                  [](AnswerOnceTest& test) { return test.customProvider(CustomProviderPreset::printStdin); }},
        // A note before the answer is the agent's own words, whatever they are, and the answer does not
        // repeat it.
        AgentCase{"CodexAfterAnErrorNote", "No Errors found; the latest tests pass.",
                  "Error: the notes file was empty.",
                  [](AnswerOnceTest& test) { return test.codexAfterANote(test.GetParam().earlier); }},
        AgentCase{"ClaudeAfterAnErrorNote", "No Errors found; the latest tests pass.",
                  "Error: the notes file was empty.",
                  [](AnswerOnceTest& test) { return test.claude(test.GetParam().earlier); }},
        // The model service fails in the middle of the answer: what came before is shown, then the failure,
        // under the agent's name as every agent's failure is.
        AgentCase{"ClaudeFailingAfterPartialOutput",
                  "Partial answer so far.",
                  {},
                  [](AnswerOnceTest& test) { return test.claudeFailingAfter(test.GetParam().answer); },
                  BridgeSurfaceEvent::Kind::error,
                  "Claude execution failed: API Error: 500 Upstream failure in the middle of the answer."},
        AgentCase{
            "CodexFailingAfterPartialOutput",
            "Partial answer so far.",
            {},
            [](AnswerOnceTest& test) { return test.codexFailingAfterPartialOutput(); },
            BridgeSurfaceEvent::Kind::error,
            "Codex execution failed: Codex turn failed: stream disconnected before completion: Upstream "
            "failure in the middle of the answer."},
        // The endpoint breaks its answer off with an error object and no "[DONE]".
        AgentCase{"LocalEndpointBrokenOff",
                  "Partial answer about the loader.",
                  {},
                  [](AnswerOnceTest& test) {
                      return test.localEndpointBrokenOff(
                          QStringLiteral("Upstream failure: the model crashed"));
                  },
                  BridgeSurfaceEvent::Kind::finalResponse,
                  "OpenAI Compatible execution failed: Local server stopped with an error: Upstream failure: "
                  "the model crashed"},
        // A registered CLI fails under its own name.
        AgentCase{"CustomProviderFails",
                  {},
                  {},
                  [](AnswerOnceTest& test) { return test.failingCustomProvider("model file missing"); },
                  BridgeSurfaceEvent::Kind::finalResponse,
                  "Mine execution failed: Custom provider command failed (1): model file missing"},
        // The other program, sharing the settings, chose Antigravity while this one ran.
        AgentCase{"AntigravityChosenInTheOtherProgram",
                  {},
                  {},
                  [](AnswerOnceTest& test) {
                      return test.antigravityChosenInTheOtherProgram("model file missing");
                  },
                  BridgeSurfaceEvent::Kind::finalResponse,
                  "Antigravity execution failed: Custom provider command failed (1): model file missing"},
        // An answer that speaks of limits is the agent's answer, whichever agent gave it.
        AgentCase{"CodexSpeakingOfLimits",
                  answerSpeakingOfLimits,
                  {},
                  [](AnswerOnceTest& test) { return test.codex(std::nullopt); }},
        AgentCase{"ClaudeSpeakingOfLimits",
                  answerSpeakingOfLimits,
                  {},
                  [](AnswerOnceTest& test) { return test.claude(); }},
        AgentCase{"AntigravitySpeakingOfLimits",
                  answerSpeakingOfLimits,
                  {},
                  [](AnswerOnceTest& test) { return test.antigravity(); }},
        AgentCase{"LocalEndpointSpeakingOfLimits",
                  answerSpeakingOfLimits,
                  {},
                  [](AnswerOnceTest& test) { return test.localEndpoint(); }},
        AgentCase{"CustomProviderSpeakingOfLimits",
                  answerSpeakingOfLimits,
                  {},
                  [](AnswerOnceTest& test) { return test.customProvider(CustomProviderPreset::printStdin); }},
        // A command that failed speaking of a rate limit is the command's failure: the answer follows it.
        AgentCase{"CodexAfterAFailedCommandSpeakingOfLimits",
                  "The service was busy, so I read the cached copy instead.",
                  {},
                  [](AnswerOnceTest& test) { return test.codexAfterAFailedCommand(); }},
        // How a run ends. What the agent said before it failed is its own text, then the failure follows.
        AgentCase{"CustomProviderAnswersThenFails",
                  "Hello from the fake provider.",
                  {},
                  [](AnswerOnceTest& test) { return test.failingCustomProvider("model file missing"); },
                  BridgeSurfaceEvent::Kind::finalResponse,
                  "Mine execution failed: Custom provider command failed (1): model file missing"},
        AgentCase{"AntigravityFailsAfterOutput",
                  "Partial answer from agy.",
                  {},
                  [](AnswerOnceTest& test) { return test.antigravityFailing("model file missing"); },
                  BridgeSurfaceEvent::Kind::finalResponse,
                  "Antigravity execution failed: Custom provider command failed (1): model file missing"},
        // An error object that carries nothing breaks nothing off.
        AgentCase{"LocalEndpointWithEmptyErrors",
                  "Hello from the local model, in two pieces.",
                  {},
                  [](AnswerOnceTest& test) { return test.localEndpointWithEmptyErrors(); }},
        // The agent's notes are its text whatever their words: never work lines, never limits.
        AgentCase{"ClaudeAfterAWorkNote", "The tests pass.", "Running npm test now.",
                  [](AnswerOnceTest& test) { return test.claude(test.GetParam().earlier); }},
        AgentCase{"CodexAfterAWorkNote", "The diff is small; committed.",
                  "Let me check git diff --stat before I commit.",
                  [](AnswerOnceTest& test) { return test.codexAfterANote(test.GetParam().earlier); }},
        AgentCase{"ClaudeAfterALimitNote", "The search works again.",
                  "The search API hit its usage limit, so I read the cached copy instead.",
                  [](AnswerOnceTest& test) { return test.claude(test.GetParam().earlier); }},
        AgentCase{"CodexAfterALimitNote", "The search works again.",
                  "The search API hit its usage limit, so I read the cached copy instead.",
                  [](AnswerOnceTest& test) { return test.codexAfterANote(test.GetParam().earlier); }},
        // The answer repeats the note before it whole, as itself or as its first paragraph: its words are
        // shown once.
        AgentCase{"CodexNoteRepeatedAsTheAnswer", "The loader reads the new key now.",
                  "The loader reads the new key now.",
                  [](AnswerOnceTest& test) { return test.codexAfterANote(test.GetParam().earlier); }},
        AgentCase{"CodexNoteRepeatedInTheAnswer", "The loader reads the new key now.\n\nThe tests pass.",
                  "The loader reads the new key now.",
                  [](AnswerOnceTest& test) { return test.codexAfterANote(test.GetParam().earlier); }},
        AgentCase{"ClaudeNoteRepeatedInTheAnswer", "The loader reads the new key now.\n\nThe tests pass.",
                  "The loader reads the new key now.",
                  [](AnswerOnceTest& test) { return test.claude(test.GetParam().earlier); }}),
    [](const ::testing::TestParamInfo<AgentCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
