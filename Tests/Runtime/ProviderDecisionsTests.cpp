/*
 * Runs a live bridge against a fake Bot API server and follows an agent's question until it ends:
 * by a chat button, a typed reply, the window's card, a terminal line, or a cancel when it cannot
 * be delivered. ask() starts the request and leaves its result in decision; the question goes out
 * as sendMessage, the test queues a tap or a message for the poller, and answered() runs the event
 * loop until the request resumes. ask() has to come first, as decision points at nothing before
 * it. The fronts showing the question are then checked for how they tell its end.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Codex/CodexServerRequests.h"
#include "Runtime/Input/SurfaceActions.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Support/AwaitTask.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Decision = CodexUserDecision;

// Option order matters to the callers: index 0 is accept and 1 is session in the button lists, and
// the terminal's 2 picks session. In each option the first string comes back as the end of the
// button's callback data, the second is the label repeated after Selected, and the decision is
// what the request resumes with. The fourth field stays empty as this question, unlike the colour
// one, takes no typed text.
CodexUserInputRequest commandApproval(const QString& command = "npm test") {
    return {"Codex command approval",
            "Codex wants to run a command.\ncwd: /work/app\ncommand: " + command,
            {{"accept", "Approve once", {Decision::Accept{}}},
             {"session", "Approve session", {Decision::AcceptForSession{}}},
             {"decline", "Deny", {Decision::Decline{}}},
             {"cancel", "Cancel turn", {Decision::Cancel{}}}},
            std::nullopt,
            std::nullopt};
}

class ProviderDecisionsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->startBridge();
        // Waits for the first poll, so updates queued by a test meet a bridge that is already
        // polling.
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    // Starts a request as a prompt run would and keeps what it is resumed with.
    void ask(const CodexUserInputRequest& request, const QString& chatID) {
        // A new holder for each request, shared with the continuation through a local copy: a late
        // result of an earlier request then lands in its own holder and cannot pass for the answer
        // to the current one.
        decision = std::make_shared<std::optional<Decision>>();
        auto answered = decision;
        waiting = runtime->providerDecisions()
                      .requestDecision(request, runtime->loadBridgeConfig(), chatID)
                      .then([answered](Decision value) { *answered = value; });
    }

    bool answered() {
        // Turns the event loop while it waits and gives false on timeout, so callers assert it
        // before they read decision.
        return QTest::qWaitFor([&] { return decision->has_value(); }, otherProcessWait);
    }

    // The action id of each button of the last question Telegram received.
    QStringList questionButtons() const {
        // Rows are flattened in order, so positions match the options. At least one sendMessage
        // must have arrived, since last() has no meaning on an empty list; a message with no
        // keyboard gives no ids, as missing JSON values convert to empty objects and arrays.
        QStringList ids;
        const auto sent = server.requests("sendMessage");
        for (const auto& row :
             sent.last().json.value("reply_markup").toObject().value("inline_keyboard").toArray())
            for (const auto& button : row.toArray())
                ids << button.toObject().value("callback_data").toString();
        return ids;
    }

    QString chat = QString::number(configuredChat);
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    std::shared_ptr<std::optional<Decision>> decision;
    QCoro::Task<void> waiting;
};

TEST_F(ProviderDecisionsTest, ApprovalButtonsInTheChatResumeTheAgentOnce) {
    ask(commandApproval(), chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    const auto question = sentTo(configuredChat).last().json;
    EXPECT_EQ(question.value("text").toString(),
              "Codex command approval\n\nCodex wants to run a command.\ncwd: "
              "/work/app\ncommand: npm test\n\nChoose how to continue.");
    const QStringList buttons = questionButtons();
    ASSERT_EQ(buttons.size(), 4);
    // The data is a prefix, 32 hex digits naming the request and the option's id, here 3 + 32 + 1
    // + 7 = 43 bytes, within the 64 Telegram allows.
    EXPECT_TRUE(QRegularExpression("^ap:[0-9A-F]{32}:session$").match(buttons[1]).hasMatch())
        << buttons[1].toStdString();
    const qint64 questionID = server.lastMessageID();

    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, buttons[1], questionID));
    ASSERT_TRUE(answered());
    EXPECT_EQ(**decision, Decision{Decision::AcceptForSession{}});
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    const auto edit = server.requests("editMessageText")[0].json;
    EXPECT_TRUE(edit.value("text").toString().endsWith("command: npm test\n\nSelected: Approve session"));
    // Telegram drops the inline keyboard when an edit carries no reply_markup, so leaving it out
    // is what takes the buttons away.
    EXPECT_FALSE(edit.contains("reply_markup"));
    EXPECT_EQ(server.requests("answerCallbackQuery")[0].json.value("text").toString(),
              "Submitted: Approve session");

    // A second tap finds the question answered: it is told so, and the answer stays as it reads.
    server.clearRequests();
    // Taps the first button this time, accept, while the answer given was session: the toast must
    // still name the earlier choice.
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, buttons[0], questionID));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
    EXPECT_EQ(server.requests("answerCallbackQuery")[0].json.value("text").toString(),
              "Already answered: Approve session");
    // An edit that must not happen cannot be waited for, so the test lets the chat calls stay
    // quiet for 200 ms before it looks.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
    EXPECT_EQ(**decision, Decision{Decision::AcceptForSession{}});
    EXPECT_EQ(runtime->providerDecisions().pendingRequestCount(), 0);
}

TEST_F(ProviderDecisionsTest, ASecondTapOnTheWindowsCardLeavesItAnsweredOnBothFronts) {
    QList<BridgeSurfaceEvent> events;
    QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) { events.append(event); });
    ask(commandApproval(), Conversation::window().id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    const qint64 copyID = server.lastMessageID();
    const QStringList buttons = questionButtons();
    ASSERT_EQ(events.size(), 1);
    const auto card = events[0].presentation.replaceKey;
    ASSERT_TRUE(card);

    const auto first = awaitTask(runtime->windowFront().performAction(buttons[0], card, "Approve once"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(**decision, Decision{Decision::Accept{}});
    ASSERT_TRUE(first);
    // The result holds no replacement, since the card is updated through the second surface event
    // below.
    EXPECT_FALSE(first->replacement);
    // The card and its copy in the chat both read what was chosen, without buttons.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].presentation.replaceKey, card);
    EXPECT_TRUE(events[1].message.text.endsWith("command: npm test\n\nSelected: Approve once"));
    EXPECT_FALSE(events[1].message.keyboard);
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    const auto copy = server.requests("editMessageText")[0].json;
    EXPECT_EQ(copy.value("message_id").toInteger(), copyID);
    EXPECT_TRUE(copy.value("text").toString().endsWith("Selected: Approve once"));
    EXPECT_FALSE(copy.contains("reply_markup"));

    // The second click lands on the answered card: nothing changes on either front.
    server.clearRequests();
    // A different button with the same card key. The result says only that the first choice
    // already answered it, and the event count stays at two.
    const auto second = awaitTask(runtime->windowFront().performAction(buttons[1], card, "Approve session"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->replacement);
    EXPECT_TRUE(second->appended.isEmpty());
    EXPECT_EQ(second->callbackToast, "Already answered: Approve once");
    EXPECT_EQ(events.size(), 2);
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
    EXPECT_TRUE(sentTo(configuredChat).isEmpty());
}

TEST_F(ProviderDecisionsTest, TypedReplyAnswersTheQuestionThatTakesText) {
    // No options but an id, colour, makes this a question answered by text; the same id is the key
    // under which the reply is handed back to Codex.
    ask({"Codex question", "Favourite colour?", {}, QString("colour"), QString("a colour")}, chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    EXPECT_TRUE(sentTo(configuredChat)
                    .last()
                    .json.value("text")
                    .toString()
                    .endsWith("Favourite colour?\n\nSend a text reply to continue."));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "blue", owner));
    ASSERT_TRUE(answered());
    // Carries the decision one step further, into the JSON that answers the Codex request: blue
    // sits in an array under colour, inside the outer answers object.
    const auto answers = answerServerRequest("item/tool/requestUserInput", {}, **decision);
    EXPECT_EQ(
        answers,
        QJsonObject({{"answers", QJsonObject{{"colour", QJsonObject{{"answers", QJsonArray{"blue"}}}}}}}));
    EXPECT_TRUE(logContains(*runtime, "User input text response -> blue"));
    // The text went to the agent only: no command ran on it.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    for (const auto& sent : sentTo(configuredChat))
        EXPECT_FALSE(sent.json.value("text").toString().contains("not handled"));
}

// Taps that answer nothing, through the poller: the question waits on with its buttons, and neither the
// tapped message nor the question changes.
TEST_F(ProviderDecisionsTest, RefusedTapsChangeNoMessageAndLeaveTheRequestWaiting) {
    ask(commandApproval("make first"), chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    // Splitting ap:KEY:accept at the colons gives the middle part, the key. This first request is
    // answered only to obtain a key and a message that are already spent.
    const QString answeredKey = questionButtons()[0].section(':', 1, 1);
    const qint64 answeredID = server.lastMessageID();
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, questionButtons()[0], answeredID));
    ASSERT_TRUE(answered());
    // The edit has to arrive before the requests are cleared, or it could be counted against one
    // of the refused taps.
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));

    server.clearRequests();
    ask(commandApproval(), chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    const QString key = questionButtons()[0].section(':', 1, 1);
    const qint64 questionID = server.lastMessageID();
    const struct {
        QString data;
        qint64 messageID;
        QString toast;
    } taps[] = {
        {"ap:" + key + ":bogus", questionID, "Unknown action."},
        // Data that names the live question, on another of the bot's messages.
        {"ap:" + key + ":accept", answeredID, "Not allowed: this button is not this message's own."},
        // Data that names the answered question, on the live one's message.
        {"ap:" + answeredKey + ":accept", questionID, "Not allowed: this button is not this message's own."},
    };
    for (const auto& tap : taps) {
        server.clearRequests();
        server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, tap.data, tap.messageID));
        ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
        EXPECT_EQ(server.requests("answerCallbackQuery")[0].json.value("text").toString(), tap.toast);
        holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
        EXPECT_TRUE(server.requests("editMessageText").isEmpty()) << tap.data.toStdString();
    }
    // The question's own message, tapped from a conversation that was not asked.
    const auto elsewhere = awaitTask(runtime->surfaceActions().handle(
        "ap:" + key + ":accept", runtime->loadBridgeConfig(), Conversation::terminal().id(),
        {InteractionHosts::telegramKey(chat, questionID), std::nullopt, nullptr}));
    ASSERT_TRUE(elsewhere && *elsewhere);
    EXPECT_FALSE((*elsewhere)->replacement);
    EXPECT_TRUE((*elsewhere)->callbackToast->startsWith("Not allowed"));
    EXPECT_FALSE(decision->has_value());
    EXPECT_EQ(runtime->providerDecisions().pendingRequestCount(), 1);

    // Shows that the refusals used nothing up: the proper tap on the same message still resumes
    // the request.
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, "ap:" + key + ":decline", questionID));
    ASSERT_TRUE(answered());
    EXPECT_EQ(**decision, Decision{Decision::Decline{}});
}

TEST_F(ProviderDecisionsTest, UndeliveredQuestionAndCancelEndTheRequestWithCancel) {
    // With the send refused there is no question in the chat to answer, so the request must resume
    // by itself with cancel instead of holding the agent.
    server.scriptReply("sendMessage", FakeBotReply::okFalse("Bad Request: chat not found"));
    ask(commandApproval(), chat);
    ASSERT_TRUE(answered());
    EXPECT_EQ(**decision, Decision{Decision::Cancel{}});
    EXPECT_TRUE(logContains(*runtime, "Failed to send Codex approval request: "));
    // Ended as every request ends: none is left waiting, and the log tells it closed.
    EXPECT_EQ(runtime->providerDecisions().pendingRequestCount(), 0);
    EXPECT_TRUE(logContains(*runtime, "Closed unanswered: Codex command approval"));

    ask({"Codex question", "Name?", {}, QString("name"), {}}, chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    // Text typed to a question that takes text would be its answer, but /cancel is read as a
    // command and ends the request.
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
    ASSERT_TRUE(answered());
    EXPECT_EQ(**decision, Decision{Decision::Cancel{}});
}

TEST_F(ProviderDecisionsTest, ALongQuestionReachesTelegramWholeBeforeItsButtons) {
    QList<BridgeSurfaceEvent> events;
    QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) { events.append(event); });
    // 5005 characters with the echo, more than the 3900 allowed per message below, so at least two
    // messages are needed.
    const QString longCommand = "echo " + QString(5000, 'x');
    // The window's event is checked right after this call with no wait: the coroutine runs at once
    // up to its first suspension and has emitted the event by then.
    ask(commandApproval(longCommand), Conversation::window().id());

    // The window shows it whole, replaceable under its interaction key.
    ASSERT_EQ(events.size(), 1);
    const auto event = events[0];
    EXPECT_EQ(event.kind, BridgeSurfaceEvent::Kind::userActionRequired);
    EXPECT_TRUE(event.message.text.contains(longCommand));
    ASSERT_TRUE(event.presentation.replaceKey);
    EXPECT_TRUE(event.presentation.replaceKey->startsWith("interaction:"));

    // Its Telegram copy is whole too, in messages that each fit, the buttons going with the last; answering
    // the copy answers the window's request.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The parts arrive one by one; the keyboard on the latest marks the end of the series.
            const auto sent = sentTo(configuredChat);
            return !sent.isEmpty() && sent.last().json.contains("reply_markup");
        },
        otherProcessWait));
    QString copied;
    for (const auto& part : sentTo(configuredChat)) {
        const QString text = part.json.value("text").toString();
        EXPECT_LE(text.size(), 3900);
        EXPECT_FALSE(text.contains("(truncated)"));
        // Joined with nothing between, so the command is found whole only if the split neither
        // drops nor adds a character inside it.
        copied += text;
    }
    EXPECT_TRUE(copied.contains(longCommand));
    EXPECT_GE(sentTo(configuredChat).size(), 2);
    const QStringList buttons = questionButtons();
    ASSERT_EQ(buttons.size(), 4);
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, buttons[0], server.lastMessageID()));
    ASSERT_TRUE(answered());
    EXPECT_EQ(**decision, Decision{Decision::Accept{}});
}

TEST_F(ProviderDecisionsTest, AWindowQuestionsTelegramCopyAnswersTheMirroredPrompt) {
    runtime->appSurfaceReplies().mirrorSubmission("run the tests");
    // The id comes from the server's reply to the mirrored message, so it is polled for before the
    // question is asked, which needs it as the message to answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runtime->appSurfaceReplies().pendingMirrorReplyTo().has_value(); }, otherProcessWait));
    const auto prompt = runtime->appSurfaceReplies().pendingMirrorReplyTo();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(server.messageText(chat, *prompt), "📱 app\nrun the tests");

    ask(commandApproval(), Conversation::window().id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 2; }, otherProcessWait));
    const auto copy = sentTo(configuredChat).last().json;
    EXPECT_TRUE(copy.value("text").toString().startsWith("Codex command approval"));
    EXPECT_EQ(copy.value("reply_to_message_id").toInteger(), *prompt);
    // Read, not taken: the window's replies still answer the prompt.
    EXPECT_EQ(runtime->appSurfaceReplies().pendingMirrorReplyTo(), prompt);
}

TEST_F(ProviderDecisionsTest, TerminalLinePicksTheOptionByNumber) {
    QStringList printed;
    // The three callbacks print a line, read a line and do nothing here; the reader answers 2, and
    // options are numbered from 1, so the second, session, is chosen.
    runtime->cliSurface().setTerminal(
        {[&](const QString& line) { printed << line; },
         []() -> QCoro::Task<std::optional<QString>> { co_return QString("2"); }, [] {}});
    ask(commandApproval(), Conversation::terminal().id());
    ASSERT_TRUE(answered());
    EXPECT_EQ(**decision, Decision{Decision::AcceptForSession{}});
    EXPECT_TRUE(printed.contains("  [2] Approve session"));
    EXPECT_TRUE(printed.contains("Selected: Approve session"));
}

// However the terminal's prompt ends, the terminal and the chat's copy tell it in the same words, and the
// decision sent is the one they name: a line that matches nothing cancels, and a prompt where no line came
// or that had nobody to ask is told as closed, never as the person's cancel.
TEST_F(ProviderDecisionsTest, TheTerminalAndTheChatsCopyTellATerminalQuestionsEndAlike) {
    struct Case {
        const char* name;
        bool terminal;
        // An empty QString and no value differ here: the first is a line entered without text and
        // is told as matching nothing, the second means no line ever came and is told as closed.
        std::optional<QString> typed;
        QString told;
    };
    for (const Case& the : {Case{"an empty line", true, QString(), noMatchCancelledText},
                            Case{"a word no option has", true, QString("zzz"), noMatchCancelledText},
                            Case{"no line came", true, std::nullopt, questionClosedText},
                            Case{"no terminal", false, std::nullopt, questionClosedText}}) {
        SCOPED_TRACE(the.name);
        // Without this the wait for an edit would be met by the one from the case before.
        server.clearRequests();
        QStringList printed;
        if (the.terminal)
            runtime->cliSurface().setTerminal(
                {[&](const QString& line) { printed << line; },
                 [typed = the.typed]() -> QCoro::Task<std::optional<QString>> { co_return typed; }, [] {}});
        else
            runtime->cliSurface().setTerminal({});
        CodexUserInputRequest request = commandApproval();
        request.command = "npm test";
        ask(request, Conversation::terminal().id());
        ASSERT_TRUE(answered());
        EXPECT_EQ(**decision, Decision{Decision::Cancel{}});
        // Though the question belongs to the terminal, the chat holds a copy, which is edited to
        // the same closing words.
        ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
        const QString copy = server.requests("editMessageText").last().json.value("text").toString();
        EXPECT_TRUE(copy.endsWith("command: npm test\n\n" + the.told)) << copy.toStdString();
        if (the.terminal) {
            // Exactly once: the ending must not be printed twice. With no terminal set there is
            // nothing to print on, so only the chat's copy is checked.
            EXPECT_EQ(printed.count(the.told), 1) << printed.join('\n').toStdString();
        }
    }
}

} // namespace
} // namespace corvane::test
