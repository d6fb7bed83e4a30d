/*
 * Runs a bridge runtime against a fake Telegram Bot API server and checks what the bridge sends,
 * edits, answers and logs for the updates it polls. A test queues an update, waits for a visible
 * sign that it was handled (a request, a log entry, a handled ID) and then reads the requests the
 * server recorded. Checks that something did not happen come after such a sign, often with a short
 * quiet period, because an early look would pass before a late request arrived. Most tests share a
 * fixture that starts the bridge in SetUp; the last one builds its own runtime, since it needs
 * other settings and must capture the system log from the start.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/TelegramFront/StatusPanel.h"
#include "Support/AwaitTask.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Vocabulary/PendingInput.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QMutex>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Must differ from configuredChat, or the stranger cases would pass the chat check. The number is
// also spelled out in the expected text "Ignored message from chat 5151", so change both together.
constexpr qint64 strangerChat = 5151;

// The settings member is declared before the runtime, so it is built first and destroyed last.
class RoutingTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->startBridge();
        // Polling has begun before a test queues its first update. A fatal failure here in SetUp
        // keeps the test body from running at all.
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    // Reads the server's record anew on each call, so index 0 means the first answer since the
    // last clearRequests().
    QList<FakeBotRequest> answers() const { return server.requests("answerCallbackQuery"); }

    // Both a chat and a user are set, so a tap has to match the two of them; the access test
    // breaks one at a time.
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

// The first two cases come from the allowed user and get a notice. The last two carry the same
// unknown data but fail on the chat or the user (owner + 1), and must get no answer at all, not
// even "Unknown action.".
TEST_F(RoutingTest, CallbackAnswersFollowTheAccessDecision) {
    struct Case {
        const char* name;
        QJsonObject update;
        std::optional<QString> answer; // none: the tap stays unanswered
    };
    // QJsonObject hands out nested values as copies. The query therefore has to be taken out,
    // changed and inserted again; removing "message" from the copy alone would leave the update as
    // it was.
    QJsonObject withoutMessage = FakeBotAPIServer::callbackUpdate(configuredChat, owner, "ui:cancel");
    QJsonObject query = withoutMessage.value("callback_query").toObject();
    query.remove("message");
    withoutMessage.insert("callback_query", query);
    const Case cases[] = {
        {"unknown data", FakeBotAPIServer::callbackUpdate(configuredChat, owner, "no-such:action"),
         QString("Unknown action.")},
        {"no message", withoutMessage, QString("Unsupported callback.")},
        {"other chat", FakeBotAPIServer::callbackUpdate(strangerChat, owner, "no-such:action"), std::nullopt},
        {"other user", FakeBotAPIServer::callbackUpdate(configuredChat, owner + 1, "no-such:action"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        // The ID given to the queued update is compared with the last one handled. This works for
        // the silent cases too, where no request would mark the end of the handling.
        const qint64 id = server.queueUpdate(c.update);
        ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->lastHandledUpdateID() == id; }, otherProcessWait))
            << c.name;
        if (c.answer) {
            ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1)) << c.name;
            EXPECT_EQ(answers()[0].json.value("text").toString(), *c.answer) << c.name;
            // A missing "show_alert" also reads as false, so the check holds whether the flag is
            // left out or sent as false. Either way Telegram shows a passing notice, not a dialog
            // to dismiss.
            EXPECT_FALSE(answers()[0].json.value("show_alert").toBool()) << c.name;
        } else {
            // A missing answer gives no event to wait for. The 200 ms leave time for a late one to
            // show up before the list is read.
            holdStill([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
            EXPECT_TRUE(answers().isEmpty()) << c.name;
        }
        // The announcement of a fresh build may go out meanwhile; nothing else may.
        for (const auto& sent : server.requests("sendMessage"))
            EXPECT_TRUE(sent.json.value("text").toString().startsWith("Corvane build ")) << c.name;
        EXPECT_TRUE(server.requests("editMessageText").isEmpty()) << c.name;
    }
}

// Taken as a message, the "/help" half would be answered with a text in the chat. The empty chat
// shows that the callback half alone was routed.
TEST_F(RoutingTest, UpdateWithMessageAndCallbackIsOnlyACallback) {
    QJsonObject update = FakeBotAPIServer::callbackUpdate(configuredChat, owner, "no-such:action");
    update.insert("message", FakeBotAPIServer::message(configuredChat, "/help", owner));
    server.queueUpdate(update);
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
    // The callback answer proves only that one half was handled; a reply to "/help" could still be
    // on its way.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(sentTo(configuredChat).isEmpty());
}

// The document comes from a chat that is not configured, yet its caption command gets one reply,
// tied to message 7. The file exists on the server, so an attempt to fetch it would be recorded
// and not just fail early.
TEST_F(RoutingTest, StrangersChatInfoDocumentIsAnsweredWithoutTouchingTheFile) {
    server.addFile("doc-1", "documents/secret.cvmem", "data");
    QJsonObject message = FakeBotAPIServer::message(strangerChat, QString(), 4444, 7);
    // The command then stands in the caption alone, as it does in a real document message, which
    // has no text.
    message.remove("text");
    message.insert("caption", "/chat_info");
    message.insert("document",
                   QJsonObject{{"file_id", "doc-1"}, {"file_unique_id", "u1"}, {"file_name", "x.cvmem"}});
    server.queueUpdate(QJsonObject{{"message", message}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(strangerChat).isEmpty(); }, otherProcessWait));
    holdQuietSpell(
        [&] {
            // Polling repeats getUpdates without end, so counting it would keep the time of the
            // last request moving. Other methods count, including the file calls checked below.
            return server.lastRequestAt(
                [](const FakeBotRequest& request) { return request.method != QLatin1String("getUpdates"); });
        },
        std::chrono::milliseconds(200));
    EXPECT_TRUE(server.requests("getFile").isEmpty());
    EXPECT_TRUE(server.requests("file").isEmpty());
    EXPECT_EQ(sentTo(strangerChat).size(), 1);
    EXPECT_EQ(sentTo(strangerChat)[0].json.value("reply_to_message_id").toInteger(), 7);
    for (const auto& entry : runtime->log().entries())
        EXPECT_NE(entry.kind, BridgeLogEntry::Kind::inbound) << "the exempt message's content is not logged";
}

// The second update has the owner as its sender and differs only in its chat, so it is the chat
// that gets it ignored.
TEST_F(RoutingTest, EditedMessageIsAnsweredAgainAndStrangersAreOnlyLogged) {
    server.queueUpdate(
        QJsonObject{{"edited_message", FakeBotAPIServer::message(configuredChat, "/help", owner)}});
    server.queueUpdate(FakeBotAPIServer::messageUpdate(strangerChat, "/help", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    // The log line is the sign that the second update was reached. Before it, an empty stranger
    // chat would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logContains(*runtime, "Ignored message from chat 5151"); },
                                otherProcessWait));
    EXPECT_TRUE(sentTo(strangerChat).isEmpty());
    EXPECT_TRUE(logContains(*runtime, QString("[%1] /help").arg(configuredChat)));
}

TEST_F(RoutingTest, ReplyToASecretQuestionIsMaskedInTheLog) {
    // The question is put in place directly, without walking through the settings dialogue. It has
    // to stand before the update is queued, since it is what makes the next message an answer to a
    // question about the token.
    runtime->pendingInputs().set(
        QString::number(configuredChat),
        PendingInput::TelegramSettings{PendingInput::TelegramSettingsField::botToken});
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "999:NEW-secret-token", owner));
    // Waiting for an entry with the chat's prefix makes sure the message was logged in some form,
    // so the check for the token cannot pass on an empty log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logContains(*runtime, QString("[%1]").arg(configuredChat)); },
                                otherProcessWait));
    // Watches the number of log entries and the last chat call together, because the token could
    // turn up late in either place.
    holdStill([&] { return std::pair(runtime->log().entries().size(), server.lastChatCallAt()); },
              std::chrono::milliseconds(200));
    EXPECT_FALSE(logContains(*runtime, "NEW-secret-token"));
    for (const auto& sent : server.requests("sendMessage"))
        EXPECT_FALSE(sent.json.value("text").toString().contains("NEW-secret-token"));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// Follows one panel through three states: changed by an answered text, refreshed with nothing new,
// and deleted. The stored message ID links the runtime to the panel, and a failed refresh on a
// deleted message clears it.
TEST_F(RoutingTest, AnsweredTextRefreshesThePanelAndAVanishedPanelIsForgotten) {
    const QString chat = QString::number(configuredChat);
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    ASSERT_TRUE(awaitTask(runtime->telegramFrontAdapter().botAPI->sendMessage(token, chat, "panel")));
    const qint64 panelID = server.lastMessageID();
    // The test sent this message itself, so the runtime does not know it as a panel until its ID
    // is stored here. Without a stored ID a refresh edits nothing, as the end of the test shows.
    runtime->telegramFrontAdapter().chat(chat).setStatusPanelMessageID(panelID);

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", owner));
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    const auto edit = server.requests("editMessageText")[0];
    EXPECT_EQ(edit.json.value("message_id").toInteger(), panelID);
    EXPECT_EQ(edit.json.value("text").toString(), "codex: no project");
    // The outer array holds one entry per row, so this counts rows and not buttons.
    EXPECT_EQ(edit.json.value("reply_markup").toObject().value("inline_keyboard").toArray().size(), 4);

    // Unchanged: Telegram's refusal is silent. Deleted by the user: logged once, then forgotten.
    awaitVoidTask(runtime->statusPanel().refresh(token, chat));
    EXPECT_FALSE(logContains(*runtime, "Status panel refresh failed"));
    // Deletes the message on the server while the runtime still holds its ID, so the next refresh
    // runs into a message that is gone.
    ASSERT_TRUE(awaitTask(runtime->telegramFrontAdapter().botAPI->deleteMessage(token, chat, panelID)));
    awaitVoidTask(runtime->statusPanel().refresh(token, chat));
    EXPECT_TRUE(logContains(*runtime, "Status panel refresh failed: "));
    EXPECT_FALSE(runtime->telegramFrontAdapter().chat(chat).statusPanelMessageID());
    // With the record emptied, an edit found below could only come from the third refresh.
    server.clearRequests();
    awaitVoidTask(runtime->statusPanel().refresh(token, chat));
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

TEST_F(RoutingTest, TapsAreAnsweredWithTheFeaturesNoticeAndEditOrAppend) {
    const QString chat = QString::number(configuredChat);
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    TelegramInlineKeyboardMarkup buttons;
    // The outer list holds rows and the inner one the buttons of a row: here one row with one
    // button.
    buttons.inlineKeyboard = {{TelegramInlineKeyboardButton{"Close", "ui:cancel"}}};
    ASSERT_TRUE(
        awaitTask(runtime->telegramFrontAdapter().botAPI->sendMessage(token, chat, "Buttons", {}, buttons)));
    const qint64 tapped = server.lastMessageID();
    server.clearRequests();

    // Closing edits the message to its own text without buttons.
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "ui:cancel", tapped));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
    EXPECT_EQ(answers()[0].json.value("text").toString(), "Closed");
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    const auto edit = server.requests("editMessageText")[0];
    EXPECT_EQ(edit.json.value("message_id").toInteger(), tapped);
    EXPECT_EQ(edit.json.value("text").toString(), "Buttons");
    // Telegram drops the inline keyboard when an edit comes without "reply_markup", so leaving the
    // key out is what removes the buttons.
    EXPECT_FALSE(edit.json.contains("reply_markup"));

    // Stopping appends its answer as a new message and leaves the tapped one alone.
    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "execution:cancel", tapped));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    EXPECT_EQ(sentTo(configuredChat)[0].json.value("text").toString(), "Cancel signal sent.");
    // Nothing waits for the answer here: by the time the new message is seen, the tap must already
    // have been answered, and just once.
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].json.value("text").toString(), "Cancel sent.");
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
    EXPECT_EQ(runtime->executionCancellationRevision(), 1u);
}

// The status report with the panel's buttons (the window's /status, copied to the chat), its Refresh, then
// each list button of the panel: the list comes as a new message below and stays, and the panel keeps its
// summary and its buttons through the refresh that follows every tap.
TEST_F(RoutingTest, ThePanelsListButtonsAddTheirListBelowAndLeaveThePanelAsItWas) {
    // A fatal failure inside a helper returns only from that helper. The macro carries the stop
    // over to the test, which makes no sense without a project.
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/demo"));
    const auto messages = [&] { return server.chatMessages(chat); };
    // A request without a keyboard gives 0 rows, because missing JSON values read as empty objects
    // and arrays.
    const auto rows = [](const FakeBotRequest& request) {
        return request.json.value("reply_markup").toObject().value("inline_keyboard").toArray().size();
    };
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    ASSERT_TRUE(awaitTask(runtime->telegramFrontAdapter().botAPI->sendMessage(
        token, chat, "Status report", {}, telegramInlineKeyboard(StatusPanel::keyboard()))));
    const qint64 panel = server.lastMessageID();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "status:refresh", panel));
    // The tap's own edit, then the refresh that ends every tap.
    ASSERT_TRUE(server.waitForRequests("editMessageText", 2));
    ASSERT_EQ(server.messageText(chat, panel), "codex: demo");

    struct Case {
        const char* data;
        const char* toast;
        const char* listed; // a line of the list
    };
    const Case cases[] = {
        {"status:projects", "Projects", "demo"},
        {"status:providers", "Providers", "Codex"},
        {"status:commands", "Scripts", "No scripts registered for demo."},
    };
    for (const Case& c : cases) {
        // Every tap ends with the panel's refresh: its edit is the sign that the tap has been handled.
        server.clearRequests();
        // Taken before the tap, so the list is expected as exactly one more message: with 3
        // messages before, 4 after.
        const qsizetype before = messages().size();
        server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, c.data, panel));
        ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1)) << c.data;
        EXPECT_EQ(answers()[0].json.value("text").toString(), c.toast) << c.data;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto edits = server.requests("editMessageText");
                const auto sent = server.requests("sendMessage");
                // An edit alone is not enough; the last one must be later than the list. The
                // emptiness checks have to come first, since last() may not be called on an empty
                // list.
                return messages().size() == before + 1 && !edits.isEmpty() && !sent.isEmpty() &&
                       edits.last().receivedAt > sent.last().receivedAt;
            },
            otherProcessWait))
            << c.data << ": no list below";
        const auto now = messages();
        // The wait above does not stop the test when it fails, so this line does, and it prints
        // both counts before the last message is read.
        ASSERT_EQ(now.size(), before + 1) << c.data;
        EXPECT_TRUE(now.last().text.contains(c.listed)) << c.data << now.last().text.toStdString();
        ASSERT_EQ(server.requests("sendMessage").size(), 1) << c.data;
        EXPECT_GT(rows(server.requests("sendMessage")[0]), 0) << c.data << ": the list came without buttons";
        // The panel was only refreshed: its summary and its four rows of buttons, as before.
        EXPECT_EQ(server.messageText(chat, panel), "codex: demo") << c.data;
        // Looks at every edit since the tap and not just the final text, so a panel that was
        // overwritten for a moment and then restored fails too.
        for (const auto& edit : server.requests("editMessageText")) {
            EXPECT_EQ(edit.json.value("message_id").toInteger(), panel) << c.data;
            EXPECT_EQ(edit.json.value("text").toString(), "codex: demo") << c.data;
            EXPECT_EQ(rows(edit), 4) << c.data << ": the panel lost its buttons";
        }
    }
}

// A tap whose answer takes the place of the tapped message goes the way of every message to the chat:
// the memory panel's export edits the panel and sends the file as a document below it, and the status
// panel's Refresh that Telegram refuses for flood control is tried again until the panel shows it.
TEST_F(RoutingTest, ATapsReplacementGoesThroughTheOutboxWithItsDocuments) {
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/demo"));
    ChatOutbox::Policy policy;
    policy.firstWait = 200ms;
    policy.longestWait = 1000ms;
    // Set before the first update is queued, so the retries further down run with these waits.
    runtime->outbox().setPolicy(policy);
    // A request without a document part adds nothing, while a document without a file name adds an
    // empty one, so the size still counts it.
    const auto documents = [&] {
        QStringList names;
        for (const auto& request : server.requests("sendDocument"))
            if (const FakeMultipartPart* document = request.part("document"))
                names << document->fileName.value_or(QString());
        return names;
    };

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/memory", owner));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sent = sentTo(configuredChat);
            // Looks at the last message sent, so an earlier one, such as a build announcement,
            // does not end the wait.
            return !sent.isEmpty() &&
                   sent.last().json.value("text").toString().startsWith("# Project Memory");
        },
        otherProcessWait));
    const qint64 panel = server.lastMessageID();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "memory:export", panel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !documents().isEmpty(); }, otherProcessWait))
        << "no document: " << server.messageText(chat, panel).value_or("(gone)").toStdString();
    // The panel's first text also starts with "# Project Memory"; only the longer heading tells
    // that the edit has taken place.
    EXPECT_TRUE(server.messageText(chat, panel).value_or(QString()).startsWith("# Project Memory Export"));
    ASSERT_EQ(documents().size(), 1);
    EXPECT_TRUE(documents()[0].endsWith(".cvmem")) << documents()[0].toStdString();
    const auto document = server.requests("sendDocument")[0];
    EXPECT_GT(document.part("document")->body.size(), 0);
    // The arrival times fix the order: first the panel's edit, then the file below it.
    EXPECT_GT(document.receivedAt, server.requests("editMessageText").last().receivedAt);

    // The Refresh's own edit meets flood control twice; the panel still ends as the refresh made it.
    ASSERT_TRUE(awaitTask(runtime->telegramFrontAdapter().botAPI->sendMessage(
        QString::fromLatin1(FakeBotAPIServer::defaultToken), chat, "Status report", {},
        telegramInlineKeyboard(StatusPanel::keyboard()))));
    const qint64 status = server.lastMessageID();
    server.clearRequests();
    server.refuse(FakeBotAPIServer::CallFilter{"editMessageText", {}, 2}, FakeBotReply::rateLimited(1));
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "status:refresh", status));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.messageText(chat, status) == "codex: demo"; }, otherProcessWait))
        << server.messageText(chat, status).value_or("(gone)").toStdString();
    // Two refused edits and the one that got through make 3. More are allowed, because the refresh
    // that follows a tap may edit as well.
    EXPECT_GE(server.requests("editMessageText").size(), 3);
    // A refusal that is retried with success must not show up in the log as a failure.
    EXPECT_FALSE(logContains(*runtime, "Too Many Requests"));
}

// A tap whose replacement Telegram refuses for good is not told as done: the log says what Telegram refused
// and tells nothing of it as edited. Whether the tapped panel's edit is refused (it keeps what it showed) or
// the document sent below it.
TEST_F(RoutingTest, ATapsReplacementTelegramRefusesIsToldAsAFailure) {
    // Each case refuses one method once with error 400. Unlike the flood control of the test
    // before, this must end in a logged failure for that very update.
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/demo"));
    const struct {
        const char* name;
        QString action;
        QString refusedMethod;
        QString refusal;
    } cases[] = {
        {"the panel's edit", "status:refresh", "editMessageText", "Bad Request: message can't be edited"},
        {"the document below it", "memory:export", "sendDocument", "Bad Request: file is too big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 panel = 0;
        // Stays empty in the memory case, where the edit itself goes through and the panel rightly
        // changes. The last check of the loop uses this to skip that case.
        QString shown;
        if (c.action.startsWith("status:")) {
            shown = QStringLiteral("Status report");
            const auto sent = awaitTask(runtime->telegramFrontAdapter().botAPI->sendMessage(
                QString::fromLatin1(FakeBotAPIServer::defaultToken), chat, shown, {},
                telegramInlineKeyboard(StatusPanel::keyboard())));
            // Each layer is tested before the next one is opened; the && stops at the first that
            // holds nothing. Only then may the message be read through all three.
            ASSERT_TRUE(sent && *sent && **sent);
            panel = (***sent).messageID;
        } else {
            // Only messages with a higher ID count as the new panel, so an older text with the
            // same heading is not mistaken for it.
            const qint64 asked = server.lastMessageID();
            server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/memory", owner));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    for (const FakeChatMessage& message : server.chatMessages(chat))
                        if (message.messageID > asked && message.text.startsWith("# Project Memory"))
                            panel = message.messageID;
                    return panel != 0;
                },
                otherProcessWait));
        }
        // Marks where the tap's own entries begin: with 7 entries now, the loop below starts at
        // index 7, the first new one.
        const qsizetype logged = runtime->log().entries().size();
        // Set up only after the panel has been sent, so the one refusal is left for the tap.
        server.refuse({c.refusedMethod, {}, 1}, FakeBotReply::telegramError(400, c.refusal));
        const qint64 update =
            server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, c.action, panel));
        const auto told = [&] {
            for (const auto& entry : runtime->log().entries())
                if (entry.text.startsWith(QStringLiteral("Failed to handle update %1:").arg(update)) &&
                    entry.text.endsWith(c.refusal))
                    return true;
            return false;
        };
        const auto logText = [&] {
            QStringList lines;
            for (const auto& entry : runtime->log().entries())
                lines << entry.text;
            return lines.join('\n').toStdString();
        };
        ASSERT_TRUE(QTest::qWaitFor(told, otherProcessWait)) << "the refusal was not told:\n" << logText();
        // Waits for the outbox to empty before looking for "[edited]" entries, as a message still
        // queued could add one afterwards.
        ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->outbox().isIdle(); }, otherProcessWait));
        const auto entries = runtime->log().entries();
        for (qsizetype index = logged; index < entries.size(); ++index)
            EXPECT_FALSE(entries[index].text.startsWith("[edited]")) << entries[index].text.toStdString();
        if (!shown.isEmpty()) {
            EXPECT_EQ(server.messageText(chat, panel).value_or("(gone)").toStdString(), shown.toStdString());
        }
    }
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// Everything this process logs while the object lives.
class CapturedLog {
public:
    // The handler that was active is kept so that the destructor can put it back. Lines left by an
    // earlier object are dropped, because the list is shared by the whole class.
    CapturedLog() : m_previous(qInstallMessageHandler(&CapturedLog::capture)) { s_lines.clear(); }
    ~CapturedLog() { qInstallMessageHandler(m_previous); }
    // A copy would put the previous handler back on its own destruction, while the first object
    // still expects to capture.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    // Returns a copy made under the lock, so the caller can walk through it while other threads go
    // on logging.
    QStringList lines() const {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }

private:
    // Qt calls this on whichever thread logs, hence the lock. The category goes in front, giving
    // lines such as "bridge: inbound message in chat 4242, 150012 characters". Nothing is passed
    // on to the previous handler.
    static void capture(QtMsgType, const QMessageLogContext& context, const QString& text) {
        QMutexLocker locker(&s_mutex);
        s_lines << QString::fromLatin1(context.category) + ": " + text;
    }
    // Qt takes a plain function as its handler, with no object to go with it, so the lines and
    // their lock have to be static.
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// The same long message is sent twice, first with the default log levels and then with debug
// output on. The system log may show only its length the first time and a shortened text the
// second, while the runtime's own log keeps it whole.
TEST_F(RuntimeTest, MessageTextsStayOutOfTheSystemLogUnlessItsDebugLevelIsTurnedOn) {
    InMemorySettingsStore settings(
        configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}}));
    auto runtime = makeRuntime(settings);
    // The prefix has 12 characters, which with 150000 more makes the 150012 expected in the log
    // line.
    const QString text = "secret plan " + QString(150000, 'y');
    // Stands before startBridge() to catch the bridge's first lines. Being declared after the
    // runtime, it is destroyed first and no longer captures while the runtime is torn down.
    CapturedLog captured;
    runtime->startBridge();
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 1; }, otherProcessWait));

    const QStringList lines = captured.lines();
    EXPECT_TRUE(lines.contains("bridge: inbound message in chat 4242, 150012 characters"))
        << lines.join('\n').toStdString();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("secret plan")) << line.left(300).toStdString();
        // The length limit catches what the search for the prefix would miss: a line that carries
        // only a later piece of the long text.
        EXPECT_LT(line.size(), 1000) << line.left(300).toStdString();
    }
    bool whole = false;
    for (const auto& entry : runtime->log().entries())
        whole = whole || entry.text == "[4242] " + text;
    EXPECT_TRUE(whole) << "the window's log keeps the message";

    // Filter rules apply to the whole process and not just to this runtime, so they are replaced
    // again once the second reply is there.
    QLoggingCategory::setFilterRules("bridge.debug=true");
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, 99));
    // The record was not cleared in between, so the count includes the first reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 2; }, otherProcessWait));
    QLoggingCategory::setFilterRules(QString());
    // The text is cut to 200 characters, 12 of the prefix and 188 of the filler, and the ellipsis
    // marks the cut.
    const QString cut = "bridge: inbound in chat 4242: secret plan " + QString(188, 'y') + "…";
    EXPECT_TRUE(captured.lines().contains(cut));
}

} // namespace
} // namespace corvane::test
