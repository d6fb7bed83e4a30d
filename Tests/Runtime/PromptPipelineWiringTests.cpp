/*
 * Drives chat prompts through a bridge runtime whose agent side is scripted, either by a plain
 * lambda or by a real CodexAppServerExecutor talking to a fake app-server. SetUp selects a project
 * and starts polling; each pipeline test then installs a runner for the codex provider, queues a
 * chat message with say, and polls the fake bot server, the collected surface events and the
 * prompt runner. The runner has to be in place before the message is queued. Two small tests
 * without the fixture check the echo text and the rule for which input starts a run.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Codex/CodexSettings.h"
#include "Progress/CodexProgressAdapter.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/Prompt/CodexExecutorCancellation.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Questions/RateLimitRecovery.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/PendingInput.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QJsonArray>
#include <csignal>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A chat prompt through the whole runtime, with the agent's side scripted: what the chat, the other
// fronts and the retry button see of the run.
class PromptPipelineWiringTest : public RuntimeTest {
protected:
    // The order matters: the project is selected before the event handler is connected, so its
    // events stay out of `events`, and the handler is connected before the bridge starts, so
    // nothing from the bridge is missed. A fatal failure here keeps the test body from running.
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events.append(event); });
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    // The agent answers every prompt with `reply`, or fails with `failure` when it is set.
    void scriptAgent(QString reply, std::optional<QString> failure = std::nullopt) {
        // Calling scriptAgent again replaces the codex runner, which is how a test lets one run
        // fail and the next succeed. Reply and failure are captured by value because the run
        // starts long after this call has returned.
        runtime->providerDispatch().setRunner(
            AgentProvider::codex,
            [this, reply, failure](ProviderRunRequest request,
                                   ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
                // `prompts` holds the mode of each run and not its text. The entry is added before
                // the failure check, so failed runs are counted too.
                prompts.append(request.bypassApprovalsAndSandbox ? "bypass" : "normal");
                if (failure)
                    co_return std::unexpected(ProviderRunError{*failure});
                CodexExecutionResult result;
                result.message = reply;
                co_return result;
            });
    }

    void say(const QString& text) {
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, owner));
    }

    // The newest message to the chat that satisfies `match`.
    std::optional<QJsonObject> awaitSent(const std::function<bool(const QString&)>& match) {
        // Each match overwrites the one before, so the newest wins among those present at the
        // first successful check. Messages from earlier in the test are searched as well, so
        // `match` must not fit an older one. Nothing within the wait gives nullopt.
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& request : sentTo(configuredChat))
                    if (match(request.json.value("text").toString()))
                        found = request.json;
                return found.has_value();
            },
            otherProcessWait);
        return found;
    }

    // Flattens the keyboard row by row, so the indexes used by the tests follow reading order. A
    // message without a keyboard gives an empty list, since missing JSON values convert to empty
    // objects and arrays.
    static QStringList buttonData(const QJsonObject& sent) {
        QStringList data;
        for (const auto& row : sent.value("reply_markup").toObject().value("inline_keyboard").toArray())
            for (const auto& button : row.toArray())
                data << button.toObject().value("callback_data").toString();
        return data;
    }

    QList<BridgeSurfaceEvent> eventsOf(BridgeSurfaceEvent::Kind kind) const {
        QList<BridgeSurfaceEvent> found;
        for (const auto& event : events)
            if (event.kind == kind)
                found.append(event);
        return found;
    }

    // False both when the chat has no recorded ask and when its last one was not blocked.
    bool lastAskBlocked() const {
        const auto last = runtime->promptRunner().lastAskContext(QString::number(configuredChat));
        return last && last->blocked;
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QList<BridgeSurfaceEvent> events;
    QStringList prompts;
};

TEST_F(PromptPipelineWiringTest, AnApprovalAskedDuringAChatPromptIsAnsweredFromTheChat) {
    FakeCodexAppServer codex;
    // The fake server asks for approval under id 70 and then completes the turn. The same id has
    // to come back in the reply checked below.
    codex.turnScript = {QJsonObject{{"id", 70},
                                    {"method", "item/commandExecution/requestApproval"},
                                    {"params", QJsonObject{{"command", "make install"}, {"cwd", "/work"}}}},
                        FakeCodexAppServer::turnCompleted()};
    CodexAppServerExecutor executor(fakeCodexExecutorOptions(codex, env.root()));
    runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));

    say("hello");
    std::optional<QJsonObject> question;
    (void)QTest::qWaitFor(
        [&] {
            // The approval question is recognised by its four buttons and not by its wording.
            for (const auto& request : sentTo(configuredChat))
                if (buttonData(request.json).size() == 4)
                    question = request.json;
            return question.has_value();
        },
        otherProcessWait);
    ASSERT_TRUE(question);
    const QStringList buttons = buttonData(*question);
    // The second button is the one that approves for the session; pressing it must reach Codex as
    // acceptForSession.
    ASSERT_TRUE(buttons[1].startsWith("ap:") && buttons[1].endsWith(":session"))
        << buttons.join(' ').toStdString();
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, buttons[1], server.lastMessageID()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !codex.receivedReplies().isEmpty(); }, otherProcessWait));
    EXPECT_EQ(codex.receivedReplies()[0],
              (QJsonObject{{"id", 70}, {"result", QJsonObject{{"decision", "acceptForSession"}}}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
    executor.tearDownConnection();
}

// Codex may name one fact under two keys; the one it wrote first is the one the chat is told, whichever
// of the executor's readers (its own, or the runtime's progress observer) reads it.
TEST_F(PromptPipelineWiringTest, TheUsageLimitTheChatIsToldIsTheOneCodexWroteFirst) {
    // The first pass leaves the executor to read the notification itself, the second gives it the
    // runtime's progress observer. Both must tell the chat the same thing.
    for (const bool observed : {false, true}) {
        SCOPED_TRACE(observed ? "observed" : "handled");
        FakeCodexAppServer codex;
        // Written as raw text because QJsonObject keeps its keys sorted: limitReachedType would
        // then come before rateLimitReachedType, and the order under test would be lost.
        codex.writtenTurnScript = {
            R"({"method":"account/rateLimits/updated","params":{"rateLimits":{"rateLimitReachedType":)"
            R"("weekly_limit","limitReachedType":"primary"}}})"};
        codex.turnScript = {FakeCodexAppServer::turnCompleted()};
        CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(codex, env.root());
        if (observed)
            options.progressObserverFactory = codexMLProgressObserverFactory();
        CodexAppServerExecutor executor(options);
        runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));
        // The chat still holds the messages of the first pass, so each pass looks only at what was
        // sent after this point.
        const qsizetype sentBefore = sentTo(configuredChat).size();
        const auto limitTexts = [&] {
            QStringList texts;
            for (const auto& request : sentTo(configuredChat).mid(sentBefore))
                if (const QString text = request.json.value("text").toString(); text.contains("usage limit"))
                    texts << text;
            return texts;
        };

        say("hello");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !limitTexts().isEmpty(); }, otherProcessWait));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
        // Joining the texts checks the count as well: a second limit message would show up after a
        // " | " and break the equality.
        EXPECT_EQ(limitTexts().join(" | ").toStdString(), "Codex usage limit reached: weekly_limit");
        executor.tearDownConnection();
    }
}

TEST_F(PromptPipelineWiringTest, AUsageLimitReplyOffersTheRecoveryButtons) {
    // With the clock fixed at 10:00, the 12:00 in the failure text is two hours ahead whatever
    // time the test runs at.
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    runtime->rateLimitRecovery().setClock([now] { return now; });
    scriptAgent({}, QStringLiteral("Usage limit reached, try again at 12:00."));
    say("hello");
    const auto offer = awaitSent([](const QString& text) { return text.contains("Usage limit reached"); });
    ASSERT_TRUE(offer);
    const QStringList buttons = buttonData(*offer);
    ASSERT_EQ(buttons.size(), 3) << buttons.join(' ').toStdString();
    EXPECT_TRUE(buttons[0].startsWith("limit:remind:"));
    EXPECT_TRUE(buttons[1].startsWith("limit:retry:"));
    EXPECT_TRUE(buttons[2].startsWith("limit:dismiss:"));
    // Cutting off the prefix leaves the offer's ID: "limit:remind:abc" would give "abc". The
    // runtime must still know that offer, or the button would lead nowhere.
    EXPECT_TRUE(runtime->rateLimitRecovery().hasOffer(buttons[0].mid(QString("limit:remind:").size())));
}

TEST_F(PromptPipelineWiringTest, OnlyAPromptThePolicyStoppedIsRetriedWithoutIt) {
    scriptAgent({}, QStringLiteral("sandbox denied the command"));
    say("delete the build folder");
    const auto refused =
        awaitSent([](const QString& text) { return text.contains("approval/sandbox policy"); });
    ASSERT_TRUE(refused);
    // Remembered now, because the retry below sends newer messages and lastMessageID moves on. The
    // last part of the test presses the button under this older one.
    const qint64 refusedMessage = server.lastMessageID();
    const QStringList buttons = buttonData(*refused);
    ASSERT_TRUE(buttons.contains("execution:retry-danger"));
    // Polled, since the refusal can reach the chat before the run is recorded as blocked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastAskBlocked(); }, otherProcessWait));

    // The retry button reruns the refused prompt with the bypass.
    scriptAgent("done");
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "execution:retry-danger",
                                                        server.lastMessageID()));
    ASSERT_TRUE(awaitSent([](const QString& text) { return text.startsWith("done"); }));
    // The retried run must have been started with bypassApprovalsAndSandbox set, which the
    // scripted runner records as "bypass".
    EXPECT_EQ(prompts.last(), "bypass");
    EXPECT_FALSE(lastAskBlocked()) << "the retry is a later run";

    // An old button under a prompt that ran fine since offers nothing.
    const qsizetype runs = prompts.size();
    // Both counts are taken before the press. The first retry may have been answered already, so
    // the wait is for one answer more than now, and the run count must not have moved by then.
    const qsizetype answered = server.requests("answerCallbackQuery").size();
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, "execution:retry-danger", refusedMessage));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", int(answered) + 1));
    EXPECT_EQ(server.requests("answerCallbackQuery").last().json.value("text").toString(),
              "No recent prompt.");
    EXPECT_EQ(prompts.size(), runs);
}

TEST_F(PromptPipelineWiringTest, AChatTextThatStartsARunIsEchoedToTheOtherFronts) {
    scriptAgent("fine");
    say("hello");
    ASSERT_TRUE(awaitSent([](const QString& text) { return text == "fine"; }));
    const auto echoes = eventsOf(BridgeSurfaceEvent::Kind::promptSubmitted);
    // Exactly one echo, marked as coming from Telegram, so a front can tell it from input of its
    // own.
    ASSERT_EQ(echoes.size(), 1);
    EXPECT_EQ(echoes[0].message.text, "hello");
    EXPECT_EQ(echoes[0].origin, BridgeSurfaceEvent::Origin::telegram);

    // While /ask waits for its prompt, a text answers it: the run it starts is no new input to echo.
    events.clear();
    // Puts the chat straight into the state of waiting for an ask prompt, without sending /ask.
    // The earlier events are cleared first, so an empty list below speaks for the second text
    // alone.
    runtime->pendingInputs().set(QString::number(configuredChat), PendingInput{PendingInput::AskPrompt{}});
    const qsizetype runs = prompts.size();
    say("second");
    // Growth of the run count shows that the text did start a run; without this check, the missing
    // echo could just mean that nothing happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.size() > runs; }, otherProcessWait));
    EXPECT_TRUE(eventsOf(BridgeSurfaceEvent::Kind::promptSubmitted).isEmpty());
}

// The cases cover a photo without text, a document with text that needs trimming, an image sent as
// a nameless document, and blank text with no file. The last yields no echo at all, where an empty
// message would also have been conceivable.
TEST(InboundEchoMessage, ShowsTheTextAndALinePerFile) {
    const auto document = [](std::optional<QString> name, QString mimeType) {
        TelegramDocument file;
        file.fileName = std::move(name);
        file.mimeType = std::move(mimeType);
        return file;
    };
    struct Case {
        // Being set is what counts: the first case holds an empty list of sizes and is still
        // echoed as an attached photo.
        std::optional<QList<TelegramPhotoSize>> photo;
        // The type is matched without regard to case: "IMAGE/PNG" is listed as an image, while
        // "application/pdf" is listed as a file. A missing name becomes "attached file".
        std::optional<TelegramDocument> document;
        std::optional<QString> text;
        std::optional<QString> expected;
    } cases[] = {
        {QList<TelegramPhotoSize>{}, std::nullopt, std::nullopt,
         "[Telegram attachment]\n- image: attached photo"},
        {std::nullopt, document("a.pdf", "application/pdf"), "  read this \n",
         "read this\n[Telegram attachment]\n- file: a.pdf"},
        {std::nullopt, document(std::nullopt, "IMAGE/PNG"), std::nullopt,
         "[Telegram attachment]\n- image: attached file"},
        {std::nullopt, std::nullopt, "   ", std::nullopt},
    };
    for (const auto& each : cases) {
        TelegramMessage message;
        message.photo = each.photo;
        message.document = each.document;
        const auto echo = inboundEchoMessage(message, each.text, {});
        // Comparing optionals keeps "no echo" apart from "an echo with empty text".
        EXPECT_EQ(echo ? std::optional(echo->text) : std::nullopt, each.expected);
    }
}

TEST(InputStartsRun, PlainTextUnlessTheChatWaitsAndUnknownSlashCommandsOnly) {
    const auto custom = TelegramBridgeCommand::parse("/deploy now");
    const auto builtIn = TelegramBridgeCommand::parse("/status");
    bool waits = false;
    bool stored = false;
    // Both callbacks capture the flags by reference, so flipping `waits` and `stored` further down
    // changes the answers of this same object. The second one recognises only the name "deploy".
    const InputWaits facts{[&] { return waits; },
                           [&](const QString& name) { return stored && name == "deploy"; }};
    using Kind = BridgeSurfaceEvent::Kind;
    // With nothing waiting and nothing stored, plain text and the unknown /deploy start a run,
    // while the built-in /status and a plain command event do not.
    EXPECT_TRUE(inputStartsRun(Kind::promptSubmitted, std::nullopt, facts));
    EXPECT_TRUE(inputStartsRun(Kind::slashCommandSubmitted, custom, facts));
    EXPECT_FALSE(inputStartsRun(Kind::slashCommandSubmitted, builtIn, facts));
    EXPECT_FALSE(inputStartsRun(Kind::command, std::nullopt, facts));
    // With both flags on, the two inputs that started a run above no longer do.
    waits = true;
    stored = true;
    EXPECT_FALSE(inputStartsRun(Kind::promptSubmitted, std::nullopt, facts));
    EXPECT_FALSE(inputStartsRun(Kind::slashCommandSubmitted, custom, facts));
}

// What the real Codex sends while its model service is out of reach: each front hears it as the run waits,
// and the run ends either with the way out or, stopped by the user, as cancelled.
TEST_F(PromptPipelineWiringTest, AnUnreachableModelServiceIsToldWhileTheRunWaitsAndACancelSaysCancelled) {
    // The wording is built from the error's additionalDetails between a fixed opening and ";
    // retrying"; the "Reconnecting..." message itself does not appear in it.
    const QString notice =
        "Codex cannot reach its model service: Connection failed: error sending request; retrying";
    const QJsonObject retrying = FakeCodexAppServer::notification(
        "error", {{"error", QJsonObject{{"message", "Reconnecting... waiting for network"},
                                        {"codexErrorInfo",
                                         QJsonObject{{"responseStreamDisconnected",
                                                      QJsonObject{{"httpStatusCode", QJsonValue::Null}}}}},
                                        {"additionalDetails", "Connection failed: error sending request"}}},
                  {"willRetry", true}});
    struct Case {
        const char* name;
        // 600 seconds is far beyond the test's waits, so only /cancel ends the first case. The 5
        // seconds of the second run out on their own and are named in its reply.
        double waitLimitSeconds;
        bool cancel;
        QString reply;
    };
    const Case cases[] = {
        {"cancelled", 600, true, "Codex run cancelled."},
        // Long enough for the chat's live message to show the notice before the run ends.
        {"gave up", 5, false,
         "Codex execution failed: Codex cannot reach its model service: Connection failed: error sending "
         "request (the run stopped waiting after 5 seconds of retries)\nCheck this computer's network "
         "connection (and the model provider's address in ~/.codex/config.toml, if you set one), then send "
         "the prompt again. If Codex is not signed in, run `codex login` in a terminal first."},
    };
    // The runtime keeps every cancellation it is given until it goes.
    std::vector<std::unique_ptr<CodexExecutorCancellation>> cancellations;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodexAppServer codex;
        // Two equal errors and no completed turn: the run stays open until it is cancelled or
        // reaches its limit, and the second error must not produce a second notice.
        codex.turnScript = {retrying, retrying};
        // Each case writes its own limit to a fresh store. The executor gets a pointer to it, so
        // the store is declared first and outlives the executor.
        InMemorySettingsStore codexSettings;
        (void)CodexSettings::modelServiceWaitLimitSeconds.write(codexSettings, c.waitLimitSeconds);
        CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(codex, env.root());
        options.settings = &codexSettings;
        CodexAppServerExecutor executor(options);
        runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));
        // Every case has a new executor and so registers a new cancellation. Holding them through
        // unique_ptr keeps the addresses given to the runtime valid when the vector grows.
        cancellations.push_back(std::make_unique<CodexExecutorCancellation>(executor));
        runtime->addCancellableExecutor(cancellations.back().get());
        events.clear();
        const qsizetype requestsBefore = server.requests().size();

        // The notice is the chat's running status: the live message says it.
        const auto chatTexts = [&] {
            QStringList texts;
            const QList<FakeBotRequest> requests = server.requests();
            for (const auto& request : requests.mid(requestsBefore))
                if ((request.method == "sendMessage" || request.method == "editMessageText") &&
                    request.json.value("chat_id").toVariant().toString() == QString::number(configuredChat))
                    texts << request.json.value("text").toString();
            return texts;
        };
        say("Add a line saying hello to README.md");
        // contains on a string list compares whole entries, so the live message must consist of
        // the notice and nothing else.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chatTexts().contains(notice); }, otherProcessWait))
            << chatTexts().join(" | ").toStdString();
        // However the classifiers file it (a status, an error), the window shows it once, while the run
        // still waits.
        const auto noticesShown = [&] {
            return std::count_if(events.begin(), events.end(), [&](const BridgeSurfaceEvent& event) {
                return event.message.text == notice;
            });
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return noticesShown() > 0; }, otherProcessWait));
        EXPECT_EQ(noticesShown(), 1);
        if (c.cancel)
            say("/cancel");
        ASSERT_TRUE(QTest::qWaitFor([&] { return chatTexts().contains(c.reply); }, otherProcessWait))
            << chatTexts().join(" | ").toStdString();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
        const QStringList texts = chatTexts();
        // Counted again after the run has ended: neither the second retry nor the end of the run
        // may have sent or edited in the same text once more.
        EXPECT_EQ(texts.count(notice), 1) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts.count(c.reply), 1) << texts.join(" | ").toStdString();
        // Only checked for the cancelled case, since the other one's reply contains "execution
        // failed" itself.
        if (c.cancel) {
            EXPECT_EQ(texts.filter("execution failed").size(), 0) << texts.join(" | ").toStdString();
        }
    }
}

// Codex retries its model service with pauses that grow to minutes and says nothing between them: the
// fronts hear from time to time that the run still waits, with the retries so far, and each retry alone
// adds no line.
TEST_F(PromptPipelineWiringTest, ARunWaitingForCodexsModelServiceShowsItStillWaitsWithItsRetries) {
    const QJsonObject retrying = FakeCodexAppServer::notification(
        "error", {{"error", QJsonObject{{"message", "Reconnecting... waiting for network"},
                                        {"additionalDetails", "Connection failed: error sending request"}}},
                  {"willRetry", true}});
    FakeCodexAppServer codex;
    // Three errors in a row give the "3 retries" expected below. With no completed turn in the
    // script, the run ends only at its wait limit.
    codex.turnScript = {retrying, retrying, retrying};
    InMemorySettingsStore codexSettings;
    // Long enough for the chat's live message to show the run's status before the run ends.
    (void)CodexSettings::modelServiceWaitLimitSeconds.write(codexSettings, 8);
    CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(codex, env.root());
    options.settings = &codexSettings;
    // Apart by more than the chat's pause before it edits its live message.
    options.modelServiceHeartbeat = 2s;
    CodexAppServerExecutor executor(options);
    runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));
    // The expected line is split around the elapsed time, which varies from run to run: the
    // beginning is searched for, and the ending is checked separately.
    const QString stillWaiting = "Codex is still trying to reach its model service: 3 retries in ";
    const QString limit = "; the run stops waiting after 8 seconds.";
    // Takes the requests from the start of the test and from any chat, which is enough here
    // because there is only one run.
    const auto chatTexts = [&] {
        QStringList texts;
        for (const auto& request : server.requests())
            if (request.method == "sendMessage" || request.method == "editMessageText")
                texts << request.json.value("text").toString();
        return texts;
    };

    say("Add a line saying hello to README.md");
    // Matches part of a text, unlike the exact comparison in the test above, because the elapsed
    // time follows the part searched for.
    const auto shownInWindow = [&](const QString& text) {
        return std::count_if(events.begin(), events.end(), [&](const BridgeSurfaceEvent& event) {
            return event.message.text.contains(text);
        });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownInWindow(stillWaiting) > 0; }, otherProcessWait));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !chatTexts().filter(stillWaiting).isEmpty(); }, otherProcessWait))
        << chatTexts().join(" | ").toStdString();
    // Says "stopped waiting", where the heartbeat line says "stops waiting", so the two filters do
    // not pick up each other's texts.
    const QString gaveUp = "the run stopped waiting after 8 seconds of retries";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chatTexts().filter(gaveUp).isEmpty(); }, otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
    const QStringList texts = chatTexts();
    // More than one heartbeat may have reached the chat; each of them has to name the limit.
    for (const QString& text : texts.filter(stillWaiting))
        EXPECT_TRUE(text.endsWith(limit)) << text.toStdString();
    // The three retries told once; the run then gave up as before.
    EXPECT_EQ(texts.count("Codex cannot reach its model service: Connection failed: error sending request; "
                          "retrying"),
              1)
        << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.filter(gaveUp).size(), 1) << texts.join(" | ").toStdString();
}

// The app-server kept for the day is started again once it has served its turns, between two prompts of
// the chat, and the next prompt runs on the new one as before.
TEST_F(PromptPipelineWiringTest, TheCodexAppServerIsStartedAgainBetweenPromptsOnceItHasServedItsTurns) {
    FakeCodexAppServer codex;
    // The same script answers all three prompts: a final answer "Done." followed by the end of the
    // turn.
    codex.turnScript = {
        FakeCodexAppServer::notification(
            "item/completed",
            {{"item", QJsonObject{{"type", "agentMessage"}, {"text", "Done."}, {"phase", "final_answer"}}}}),
        FakeCodexAppServer::turnCompleted()};
    CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(codex, env.root());
    // After two turns the server is due to be replaced, so three prompts are the fewest that show
    // both the stop and the new start.
    options.turnsBeforeRestart = 2;
    CodexAppServerExecutor executor(options);
    runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));
    const auto answers = [&] {
        const QList<FakeBotRequest> sent = sentTo(configuredChat);
        return std::count_if(sent.begin(), sent.end(), [](const FakeBotRequest& request) {
            return request.json.value("text").toString() == "Done.";
        });
    };
    QList<qint64> servers;
    for (int prompt = 1; prompt <= 3; ++prompt) {
        SCOPED_TRACE(prompt);
        say("prompt " + QString::number(prompt));
        // The count must equal the prompt's number: prompt 2 waits for two answers in total.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers() == prompt; }, otherProcessWait));
        // The answer can arrive while the run is still finishing. The process ID is read only
        // after the run is over, when a server that has served its turns is already gone.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
        // 0 stands for no running server, so the list should read: first ID, 0, second ID.
        servers << executor.serverProcessID().value_or(0);
    }
    // The first server served two prompts and went after the second; the third started a new one.
    ASSERT_EQ(servers.size(), 3);
    EXPECT_NE(servers[0], 0);
    EXPECT_EQ(servers[1], 0);
    EXPECT_NE(servers[2], 0);
    EXPECT_NE(servers[2], servers[0]);
    // Signal 0 delivers nothing and only tests whether the process can be signalled; a non-zero
    // result means it no longer exists. This is polled because the process may take a moment to
    // disappear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(servers[0]), 0) != 0; }, otherProcessWait));
    // Two launches for three turns: the first server took prompts 1 and 2, the second took prompt
    // 3.
    EXPECT_EQ(FakeCodexAppServer::launches(env.root()).size(), 2);
    EXPECT_EQ(codex.receivedWithMethod("turn/start").size(), 3);
    // The second server has served just one turn and is still running, so it is shut down here.
    executor.tearDownConnection();
}

} // namespace
} // namespace corvane::test
