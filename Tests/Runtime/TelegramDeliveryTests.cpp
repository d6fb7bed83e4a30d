#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Delivery/ProgressTelegramDelivery.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/KilledDataFolder.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QUrl>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);

class DeliveryTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
    }

    OutboundDelivery::Result deliver(BridgeSurfaceMessage message, std::optional<qint64> replyTo = {}) {
        return awaitTask(runtime->delivery().sendMessage(token, chat, std::move(message), replyTo))
            .value_or(std::unexpected(TelegramBotAPIError::requestFailed("timed out")));
    }
    QStringList sentTexts() const {
        QStringList texts;
        for (const auto& request : server.requests("sendMessage"))
            texts.append(request.json.value("text").toString());
        return texts;
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", chat}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(DeliveryTest, LongRepliesAreCappedAndChunkedWithinTelegramsLimits) {
    const QString note = "\n\n...(truncated by bridge: response too long for Telegram delivery)";
    struct Case {
        const char* name;
        QString text;
        QString expected; // what the chunks add up to, line feeds at cuts aside
    };
    const QString emoji =
        QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, skin tone: 4 units
    const QString plain = QString(12001, QChar('a'));
    const QString emojiText = emoji.repeated(5000);
    const Case cases[] = {
        {"plain", plain, QString(12000, QChar('a')) + note},
        {"emoji", emojiText, emojiText},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        ASSERT_TRUE(deliver({.text = c.text}).has_value()) << c.name;
        const auto requests = server.requests("sendMessage");
        ASSERT_GE(requests.size(), 2) << c.name;
        QString joined;
        for (const auto& request : requests) {
            const QString text = request.json.value("text").toString();
            EXPECT_LE(text.size(), 4096) << c.name;
            EXPECT_TRUE(request.json.value("disable_web_page_preview").toBool()) << c.name;
            EXPECT_FALSE(request.json.contains("parse_mode")) << c.name;
            EXPECT_FALSE(text.isEmpty() || text.front().isLowSurrogate() || text.back().isHighSurrogate())
                << c.name;
            joined += text;
        }
        EXPECT_EQ(joined.remove('\n'), QString(c.expected).remove('\n')) << c.name;
    }
}

TEST_F(DeliveryTest, KeyboardMessageIsOneMessageWithItsButtonsAndFollowUpsAfter) {
    BridgeSurfaceMessage message{.text = QString(5000, QChar('k'))};
    message.followUpTexts = {"after", ""};
    BridgeSurfaceKeyboard keyboard;
    keyboard.rows = {{BridgeSurfaceButton{.title = "Yes", .actionID = "ui:cancel"}}};
    message.keyboard = keyboard;
    ASSERT_TRUE(deliver(message, 42).has_value());
    const auto requests = server.requests("sendMessage");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].json.value("text").toString(), QString(3900, QChar('k')) + "\n...(truncated)");
    EXPECT_EQ(requests[0].json.value("reply_to_message_id").toInteger(), 42);
    EXPECT_EQ(requests[0].json.value("reply_markup").toObject().value("inline_keyboard").toArray().size(), 1);
    EXPECT_EQ(requests[1].json.value("text").toString(), "after");
    EXPECT_FALSE(requests[1].json.contains("reply_markup"));
    EXPECT_FALSE(requests[1].json.contains("reply_to_message_id"));
}

TEST_F(DeliveryTest, AKeyboardMessageKeepsWithinTelegramsUnitsWhenSentAndWhenTappedAgain) {
    // Eight projects whose names and paths are emoji: a panel well under 3900 characters but past the
    // 4096 UTF-16 units Telegram accepts (the fake refuses more, as Telegram does).
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x81"); // a folder: 2 units
    const auto addProject = [&](int index) {
        const QString name = emoji.repeated(180) + QString::number(index);
        ASSERT_TRUE(runtime->projectStore().addProject(
            env.root() + "/" + emoji.repeated(60) + "/" + emoji.repeated(60) + QString::number(index), name));
    };
    for (int index = 0; index < 8; ++index)
        addProject(index);
    // Polling for real after the one look at the backlog, which would skip what is queued now.
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 2));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/projects"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sent = sentTo(configuredChat);
            return !sent.isEmpty() && sent.last().json.contains("reply_markup");
        },
        otherProcessWait))
        << sentTexts().join("\n---\n").toStdString();
    const QString panel = sentTo(configuredChat).last().json.value("text").toString();
    EXPECT_TRUE(panel.startsWith("Projects page 1/1:"));
    EXPECT_LE(panel.size(), 4096);
    EXPECT_TRUE(panel.endsWith("\n...(truncated)"));
    EXPECT_FALSE(panel.back().isHighSurrogate());

    // A ninth project makes the refreshed panel a different, still too long, text: the tap edits it.
    addProject(8);
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, 1, "project:page:0", server.lastMessageID()));
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    const QString edited = server.requests("editMessageText").last().json.value("text").toString();
    EXPECT_TRUE(edited.startsWith("Projects page 1/2:"));
    EXPECT_LE(edited.size(), 4096);
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    for (const QString& text : sentTexts())
        EXPECT_FALSE(text.contains("delivery failed") || text.startsWith("Failed")) << text.toStdString();
}

TEST(ReplyShapingTest, OneMessagesTextKeepsWithinCharactersAndUnits) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // one character, 4 units
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"short", "short"},
        {QString(3900, 'a'), QString(3900, 'a')},
        {QString(3901, 'a'), QString(3900, 'a') + "\n...(truncated)"},
        {emoji.repeated(1020), emoji.repeated(1020)},                      // 4080 units
        {emoji.repeated(1025), emoji.repeated(1020) + "\n...(truncated)"}, // whole characters only
    };
    for (const auto& test : cases) {
        const QString shaped = telegramMessageText(test.text);
        EXPECT_EQ(shaped, test.expected) << test.text.size();
        EXPECT_LE(shaped.size(), 4096);
    }
}

// The chat's messages that say `text`.
qsizetype saying(const FakeBotAPIServer& server, const QString& text) {
    const auto messages = server.chatMessages(chat);
    return std::count_if(messages.cbegin(), messages.cend(),
                         [&text](const FakeChatMessage& message) { return message.text == text; });
}

// A run's "..." whose reply was lost, the first message of a start in the chat: it is looked for only above
// what this program knows of the chat (the prompt that started the run), so the previous start's answer
// below keeps its text, and the lost "..." goes.
TEST_F(DeliveryTest, ALostLiveMessageIsLookedForOnlyAboveThePromptOfItsRun) {
    const QString earlier = QStringLiteral("The answer of the start before this one.");
    const auto sent = awaitTask(runtime->outbox().sendMessage(token, chat, earlier));
    ASSERT_TRUE(sent && *sent && **sent);
    const qint64 earlierID = (***sent).messageID;
    runtime.reset();
    FakeChatCompletionsServer endpoint;
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"The loader reads the key."})};
    runtime = makeRuntime(settings);
    selectDemoProject(*runtime, env.root() + "/demo");
    selectLocalModel(settings, *runtime, endpoint.baseURL());
    server.loseReplies({"sendMessage",
                        [](const FakeBotRequest& request) { return request.json.value("text") == "..."; },
                        1});
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates"));
    server.queueUserMessage(configuredChat, "please look at the loader", owner);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return saying(server, "The loader reads the key.") == 1 && saying(server, "...") == 0; },
        otherProcessWait))
        << "the lost \"...\" stayed";
    holdQuietSpell([&] { return server.lastChatCallAt(); }, 300ms);
    EXPECT_EQ(server.messageText(chat, earlierID), earlier);
}

// Telegram says another program polls the bot (a program of another home): the messages it makes are not
// known here, so the lost "..." are not looked for (the look of each ends at once, one beside the other),
// and no message of the chat is changed.
TEST_F(DeliveryTest, LostLiveMessagesBesideAnotherPollerOfTheBotAreLeftAlone) {
    const auto sent = awaitTask(runtime->outbox().sendMessage(token, chat, "Another program's answer."));
    ASSERT_TRUE(sent && *sent && **sent);
    const qint64 otherID = (***sent).messageID;
    ASSERT_TRUE(settings.setValue("telegram.lastUpdateID", 1));
    // The start's poll is answered; the next is ended for another program's.
    server.scriptReply("getUpdates", FakeBotReply::raw(R"({"ok":true,"result":[]})"));
    server.scriptReply("getUpdates",
                       FakeBotReply::telegramError(
                           409,
                           "Conflict: terminated by other getUpdates request; make sure that only one bot "
                           "instance is running"));
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 3));
    ASSERT_TRUE(runtime->outbox().othersOfTheBotRun(token));
    server.loseReplies({"sendMessage",
                        [](const FakeBotRequest& request) { return request.json.value("text") == "..."; },
                        3});
    LiveResponseMessages& live = runtime->liveResponses();
    // The first of them in another chat, whose look this chat's message does not start.
    for (const QString& each : {QStringLiteral("777"), chat, chat})
        awaitVoidTask(live.start(token, each, otherID, {}, {}, live.beginRun(each)));
    awaitVoidTask(live.sendPlain(token, chat, "A message after them."));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, 300ms);
    EXPECT_EQ(server.messageText(chat, otherID), "Another program's answer.");
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
}

// A terminal run's "..." whose reply was lost is the first message of its start in the chat, with answers
// of the starts before it below. Where the start before quit, what it knew of the chat is kept: the lost
// "..." is found above its answer and goes. Where it was killed, at whatever instant (its answer just made,
// the reply on its way, or all done), or could not keep what it knew, what it made last is known nowhere:
// the "..." stays. No earlier answer is ever rewritten.
TEST_F(DeliveryTest, ATerminalRunsLostLiveMessageAfterARestartIsLookedForOnlyAboveWhatIsKnown) {
    enum class End { quit, quitUnkept, killedOnceAllWasDone, killedAsTelegramMadeTheAnswer };
    const struct {
        const char* name;
        End end;
    } rows[] = {
        {"quit", End::quit},
        {"quit, what it knew not kept", End::quitUnkept},
        {"killed once all was done", End::killedOnceAllWasDone},
        {"killed as Telegram made the answer", End::killedAsTelegramMadeTheAnswer},
    };
    const QString atKill = env.root() + "/at-kill";
    FakeChatCompletionsServer endpoint;
    const auto start = [&] {
        runtime = makeRuntime(settings);
        selectDemoProject(*runtime, env.root() + "/demo");
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        runtime->cliSurface().setTerminal(
            {[](const QString&) {}, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
    };
    // A prompt typed in the terminal, answered with `answer`, which the chat follows.
    const auto ask = [&](const QString& answer) {
        endpoint.replies = {FakeChatCompletionsServer::streamedText({answer})};
        [](QPointer<CLISurface> surface) -> QCoro::Task<void> {
            co_await surface->submitCLISurfaceInput(QStringLiteral("please look at the loader"));
        }(&runtime->cliSurface());
    };
    // How many messages of the chat from `after` on say `text`.
    const auto saying = [&](qint64 after, const QString& text) {
        const auto messages = server.chatMessages(chat);
        return std::count_if(messages.cbegin(), messages.cend(), [&](const FakeChatMessage& message) {
            return message.messageID > after && message.text == text;
        });
    };
    const auto quiet = [&] {
        return runtime->outbox().isIdle() && runtime->liveResponses().isIdle() &&
               !runtime->promptRunner().isExecuting();
    };
    // No program runs while a row lays out its data folder.
    runtime.reset();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QDir(env.dataDirectory()).removeRecursively());
        ASSERT_TRUE(QDir(atKill).removeRecursively());
        const qint64 rowStart = server.lastMessageID();
        // The start before the one that ran before the kill: it quit, and what it knew is kept.
        start();
        ask(QStringLiteral("The first answer."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return saying(rowStart, "The first answer.") > 0 && quiet(); },
                                    otherProcessWait));
        ASSERT_TRUE(awaitVoidTask(runtime->windUp(), 60s));
        runtime.reset();

        const QString earlier = QStringLiteral("The answer of the start before this one.");
        start();
        bool copied = false;
        if (row.end == End::killedAsTelegramMadeTheAnswer)
            server.loseReplies({"sendMessage",
                                [&](const FakeBotRequest& request) {
                                    if (request.json.value("text") == earlier && !std::exchange(copied, true))
                                        copyFolder(env.dataDirectory(), atKill);
                                    return request.json.value("text") == earlier;
                                },
                                1});
        ask(earlier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return saying(rowStart, earlier) > 0 && (copied || quiet()); },
                                    otherProcessWait));
        if (row.end == End::killedOnceAllWasDone) {
            copyFolder(env.dataDirectory(), atKill);
            copied = true;
        }
        if (row.end == End::quitUnkept) {
            // What guards the file of what the programs knew is no file: the quit cannot raise it.
            const auto folder = OutboxJournal::botFolder(token);
            ASSERT_TRUE(folder) << folder.error().toStdString();
            QFile::remove(*folder + "/known-messages.guard");
            ASSERT_TRUE(QDir().mkpath(*folder + "/known-messages.guard"));
        }
        if (row.end == End::quit || row.end == End::quitUnkept) {
            ASSERT_TRUE(awaitVoidTask(runtime->windUp(), 60s));
        }
        runtime.reset();
        if (copied) {
            // Nothing of the program runs any more: what it leaves is what it wrote until then.
            ASSERT_TRUE(QDir(env.dataDirectory()).removeRecursively());
            copyFolder(atKill, env.dataDirectory());
        }
        QHash<qint64, QString> before;
        for (const FakeChatMessage& message : server.chatMessages(chat))
            if (message.messageID > rowStart && message.text != "...")
                before.insert(message.messageID, message.text);

        start();
        server.loseReplies({"sendMessage",
                            [](const FakeBotRequest& request) { return request.json.value("text") == "..."; },
                            1});
        const qint64 startedAt = server.lastMessageID();
        ask(QStringLiteral("The loader reads the key."));
        const auto dotsLeft = [&] {
            qsizetype dots = 0;
            for (const FakeChatMessage& message : server.chatMessages(chat))
                dots += message.messageID > startedAt && message.text == "..." ? 1 : 0;
            return dots;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return saying(startedAt, "The loader reads the key.") == 1 && quiet() &&
                       (row.end != End::quit || dotsLeft() == 0);
            },
            otherProcessWait))
            << "the lost \"...\" stayed";
        holdQuietSpell([&] { return server.lastChatCallAt(); }, 300ms);
        for (auto message = before.cbegin(); message != before.cend(); ++message)
            EXPECT_EQ(server.messageText(chat, message.key()).value_or("(gone)").toStdString(),
                      message.value().toStdString());
        EXPECT_LE(dotsLeft(), row.end == End::quit ? 0 : 1);
        ASSERT_TRUE(awaitVoidTask(runtime->windUp(), 60s));
        runtime.reset();
    }
}

// A prompt typed while a program answered in the terminal, and that program killed: the next start sends
// nothing to the chat and quits, and the one after it takes the prompt from Telegram. The prompt lies below
// the killed program's answer, so it bounds nothing: what the starts knew of the chat stays in doubt until a
// message is made there, and the lost "..." of the prompt's run stays rather than the answer is rewritten.
TEST_F(DeliveryTest, APromptThatWaitedThroughAKillBoundsNoLostLiveMessage) {
    FakeChatCompletionsServer endpoint;
    const auto start = [&] {
        runtime = makeRuntime(settings);
        selectDemoProject(*runtime, env.root() + "/demo");
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        runtime->cliSurface().setTerminal(
            {[](const QString&) {}, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
    };
    const auto quiet = [&] {
        return runtime->outbox().isIdle() && runtime->liveResponses().isIdle() &&
               !runtime->promptRunner().isExecuting();
    };
    ASSERT_TRUE(settings.setValue("telegram.lastUpdateID", 1));
    runtime.reset();
    start();
    // Typed in the chat while the program, which does not poll, answers in the terminal.
    server.queueUserMessage(configuredChat, "please look at the loader", owner);
    const QString earlier = QStringLiteral("The answer of the killed program.");
    endpoint.replies = {FakeChatCompletionsServer::streamedText({earlier})};
    [](QPointer<CLISurface> surface) -> QCoro::Task<void> {
        co_await surface->submitCLISurfaceInput(QStringLiteral("look at the settings"));
    }(&runtime->cliSurface());
    ASSERT_TRUE(QTest::qWaitFor([&] { return saying(server, earlier) == 1 && quiet(); }, otherProcessWait));
    qint64 earlierID = 0;
    for (const FakeChatMessage& message : server.chatMessages(chat))
        if (message.text == earlier)
            earlierID = message.messageID;
    // Killed: nothing of it runs any more, and what it leaves is what it wrote until then.
    const QString atKill = env.root() + "/at-kill";
    copyFolder(env.dataDirectory(), atKill);
    runtime.reset();
    ASSERT_TRUE(QDir(env.dataDirectory()).removeRecursively());
    copyFolder(atKill, env.dataDirectory());

    // A start that sends only to another chat, and quits.
    start();
    ASSERT_TRUE(awaitTask(runtime->outbox().sendMessage(token, "777", "Elsewhere.")));
    ASSERT_TRUE(awaitVoidTask(runtime->windUp(), 60s));
    runtime.reset();

    start();
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"The loader reads the key."})};
    server.loseReplies({"sendMessage",
                        [](const FakeBotRequest& request) { return request.json.value("text") == "..."; },
                        1});
    runtime->startBridge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saying(server, "The loader reads the key.") == 1 && quiet(); },
                                otherProcessWait));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, 300ms);
    EXPECT_EQ(server.messageText(chat, earlierID).value_or("(gone)").toStdString(), earlier.toStdString());
}

TEST_F(DeliveryTest, NothingToDeliverSendsNothingAndLeavesLiveStateAlone) {
    awaitVoidTask(runtime->liveResponses().start(token, chat));
    const auto liveID = runtime->liveResponses().liveMessageID(chat);
    ASSERT_TRUE(liveID);
    BridgeSurfaceMessage onlyButtons{.text = "  \n "};
    onlyButtons.keyboard = BridgeSurfaceKeyboard{};
    ASSERT_TRUE(deliver(onlyButtons).has_value());
    EXPECT_EQ(server.requests("sendMessage").size(), 1);
    EXPECT_EQ(runtime->liveResponses().liveMessageID(chat), liveID);
}

TEST_F(DeliveryTest, RateLimitedReplyIsSentAgainAfterTheNamedWait) {
    server.scriptReply("sendMessage", FakeBotReply::rateLimited(1));
    ASSERT_TRUE(deliver({.text = "hello"}).has_value());
    const auto requests = server.requests("sendMessage");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].json.value("text").toString(), "hello");
    const auto waited = requests[1].receivedAt - requests[0].receivedAt;
    EXPECT_GE(waited, 950ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(DeliveryTest, RateLimitsAreWaitedOutAndARefusalDropsOnlyItsMessage) {
    server.scriptReply("sendMessage", FakeBotReply::rateLimited(0));
    server.scriptReply("sendMessage", FakeBotReply::rateLimited(0));
    ASSERT_TRUE(deliver({.text = "first", .followUpTexts = {"then"}}).has_value());
    EXPECT_EQ(sentTexts(), (QStringList{"first", "first", "first", "then"}));

    server.clearRequests();
    server.scriptReply("sendMessage", FakeBotReply::telegramError(400, "Bad Request: chat not found"));
    const auto result = deliver({.text = "refused", .followUpTexts = {"still sent"}});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().description().contains("chat not found"));
    EXPECT_EQ(sentTexts(), (QStringList{"refused", "still sent"}));
}

TEST_F(DeliveryTest, TwoLiveUpdatesHalfASecondApartGiveOneEditWithTheLaterText) {
    LiveResponseMessages& live = runtime->liveResponses();
    awaitVoidTask(live.start(token, chat));
    // A busy machine may hold the test past the debounce between the two: then the first was due, and
    // only the last text is asked for.
    QElapsedTimer apart;
    apart.start();
    live.scheduleUpdate(token, chat, "first");
    QTest::qWait(500);
    const bool withinTheDebounce = apart.elapsed() < LiveResponseMessages::defaultUpdateDelay.count();
    live.scheduleUpdate(token, chat, "second");
    live.scheduleUpdate(token, chat, "   ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->liveResponses().liveText(chat) == QString("second"); },
                                otherProcessWait));
    // The edit with the later text is in; one too many would come within the quiet spell after it.
    (void)QTest::qWaitFor(
        [&] {
            const auto edits = server.requests("editMessageText");
            return !edits.isEmpty() && edits.last().json.value("text").toString() == "second";
        },
        otherProcessWait);
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(1500));
    const auto edits = server.requests("editMessageText");
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().json.value("text").toString(), "second");
    if (withinTheDebounce) {
        EXPECT_EQ(edits.size(), 1);
    }
    EXPECT_EQ(runtime->liveResponses().liveText(chat), QString("second"));
}

TEST_F(DeliveryTest, EditOfAVanishedLiveMessageFallsBackToANewMessage) {
    LiveResponseMessages& live = runtime->liveResponses();
    live.setUpdateDelay(10ms);
    awaitVoidTask(live.start(token, chat));
    const auto first = runtime->liveResponses().liveMessageID(chat);
    server.scriptReply("editMessageText",
                       FakeBotReply::telegramError(400, "Bad Request: message to edit not found"));
    live.scheduleUpdate(token, chat, "progress");
    ASSERT_TRUE(server.waitForRequests("sendMessage", 2));
    EXPECT_EQ(sentTexts().last(), "progress");
    // The new message is taken once its reply is read, which a busy machine delays.
    const auto moved = [&] {
        const auto id = runtime->liveResponses().liveMessageID(chat);
        return id && id != first;
    };
    ASSERT_TRUE(QTest::qWaitFor(moved, otherProcessWait));
    const auto now = runtime->liveResponses().liveMessageID(chat);
    ASSERT_TRUE(now);
    EXPECT_NE(now, first);
    EXPECT_EQ(runtime->liveResponses().liveText(chat), QString("progress"));
}

TEST_F(DeliveryTest, RateLimitedProgressEditIsDropped) {
    LiveResponseMessages& live = runtime->liveResponses();
    live.setUpdateDelay(10ms);
    awaitVoidTask(live.start(token, chat));
    server.scriptReply("editMessageText", FakeBotReply::rateLimited(1));
    live.scheduleUpdate(token, chat, "progress");
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    // Longer than the second Telegram asked to wait: a retry would come within it.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(1300));
    EXPECT_EQ(server.requests("editMessageText").size(), 1);
    EXPECT_EQ(server.requests("sendMessage").size(), 1);
    EXPECT_EQ(runtime->liveResponses().liveText(chat), QString("..."));
}

TEST_F(DeliveryTest, FinalReplyTakesTheLiveMessagesPlaceAndIsNeverDeletedLater) {
    awaitVoidTask(runtime->liveResponses().start(token, chat));
    const qint64 liveID = *runtime->liveResponses().liveMessageID(chat);
    ASSERT_TRUE(deliver({.text = "The answer."}).has_value());
    const qint64 answerID = server.lastMessageID();
    ASSERT_EQ(server.requests("deleteMessage").size(), 1);
    EXPECT_EQ(server.requests("deleteMessage")[0].json.value("message_id").toInteger(), liveID);

    // An update offer (or a mirror) follows: the short answer stays.
    ASSERT_TRUE(deliver({.text = "Codex CLI update available."}).has_value());
    EXPECT_EQ(server.requests("deleteMessage").size(), 1);
    EXPECT_EQ(server.messageText(chat, answerID), QString("The answer."));

    // Progress of a new run does not overwrite the answer either.
    awaitVoidTask(runtime->liveResponses().start(token, chat));
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
}

// The next prompt comes in while the last answer is on its way: the next run's "..." goes beside it and is
// in the chat when that answer lands, and it stays that run's live message, which the run's own answer
// replaces.
TEST_F(DeliveryTest, AnAnswerThatLandsAfterTheNextRunsLiveMessageLeavesItToThatRun) {
    LiveResponseMessages& live = runtime->liveResponses();
    const quint64 first = live.beginRun(chat);
    awaitVoidTask(live.start(token, chat));
    live.endRun(token, chat, first);
    server.holdAnswers("sendMessage",
                       [](const FakeBotRequest& request) { return request.json.value("text") == "First."; });
    auto firstAnswer = runtime->delivery().sendMessage(token, chat, {.text = "First."});
    ASSERT_TRUE(server.waitForRequests("deleteMessage"));
    ASSERT_TRUE(server.waitForRequests("sendMessage", 2));

    const quint64 second = live.beginRun(chat);
    awaitVoidTask(live.start(token, chat));
    server.releaseHeldAnswers();
    ASSERT_TRUE(awaitTask(std::move(firstAnswer)));
    live.endRun(token, chat, second);
    ASSERT_TRUE(deliver({.text = "Second."}).has_value());

    QStringList shown;
    for (const auto& message : server.chatMessages(chat))
        shown << message.text;
    EXPECT_EQ(shown.join(" | ").toStdString(), "First. | Second.");
}

// What a chat shows, oldest first: each message's text, behind the id of the message it answers.
QStringList shownIn(const FakeBotAPIServer& server, const QString& chatID) {
    QStringList shown;
    for (const auto& message : server.chatMessages(chatID))
        shown.append((message.replyTo ? QString::number(*message.replyTo) + "> " : QString()) + message.text);
    return shown;
}

TEST_F(DeliveryTest, AReplyTakesThePlaceOfTheFinalMessageThatRepeatsIt) {
    const QString answer = "The tests pass.\nTwo files changed.";
    BridgeSurfaceKeyboard buttons;
    buttons.rows = {{BridgeSurfaceButton{.title = "Remind me", .actionID = "ui:cancel"}}};
    struct Case {
        const char* name;
        BridgeSurfaceMessage reply;
        bool newRunBetween = false;
        bool takesOver = true;
    };
    const Case cases[] = {
        {"the same text", {.text = answer}},
        {"spacing aside", {.text = "  The tests pass.\n\nTwo  files changed.\n"}},
        {"with a note below", {.text = answer + "\n\n(mode) bypassed approvals+sandbox for this run."}},
        {"with buttons and a follow-up", {.text = answer, .followUpTexts = {"More."}, .keyboard = buttons}},
        {"another text", {.text = "Something else."}, false, false},
        {"going on in the same line", {.text = answer + " And more."}, false, false},
        {"after the next run started", {.text = answer}, true, false},
    };
    LiveResponseMessages& live = runtime->liveResponses();
    qint64 chatNumber = 7000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString chatID = QString::number(++chatNumber);
        awaitVoidTask(live.start(token, chatID));
        awaitVoidTask(live.replaceWithFinal(token, chatID, answer));
        if (c.newRunBetween)
            awaitVoidTask(live.start(token, chatID));
        ASSERT_TRUE(awaitTask(runtime->delivery().sendMessage(token, chatID, c.reply, 42)));

        QStringList expected;
        if (!c.takesOver)
            expected.append(answer);
        expected.append("42> " + c.reply.text.trimmed());
        expected.append(c.reply.followUpTexts);
        EXPECT_EQ(shownIn(server, chatID), expected);
        const auto replies = server.requests("sendMessage");
        const auto reply = std::find_if(replies.begin(), replies.end(), [&](const FakeBotRequest& request) {
            return request.json.value("chat_id").toString() == chatID &&
                   request.json.contains("reply_to_message_id");
        });
        ASSERT_NE(reply, replies.end());
        EXPECT_EQ(reply->json.contains("reply_markup"), c.reply.keyboard.has_value());
    }
}

// An agent's message waits until something shown follows it in its run, and then goes first; the run's
// reply takes the place of one it repeats, which is then never sent. Where no reply comes to the chat, or
// it cannot be sent, the message is posted after all: the chat always ends with the answer once.
TEST_F(DeliveryTest, AnAgentMessageIsHeldUntilSomethingFollowsItAndTheReplyTakesItsPlace) {
    const QString answer = "The tests pass.";
    BridgeSurfaceEvent status;
    status.origin = BridgeSurfaceEvent::Origin::provider;
    status.kind = BridgeSurfaceEvent::Kind::statusUpdate;
    status.message.text = "Reading notes.txt";
    LiveResponseMessages& live = runtime->liveResponses();
    live.setReplyWait(200ms);
    struct Case {
        const char* name;
        std::function<void(const QString& chatID, quint64 run)> run; // what the run shows, up to its end
        std::optional<BridgeSurfaceMessage> reply;
        bool replyFails = false;
        QStringList shown;
    };
    const Case cases[] = {
        {"the answer, then its reply",
         [&](const QString& chatID, quint64 run) {
             live.hold(token, chatID, answer);
             live.endRun(token, chatID, run);
         },
         BridgeSurfaceMessage{.text = answer},
         false,
         {"42> " + answer}},
        {"a message, a step, then the answer",
         [&](const QString& chatID, quint64 run) {
             live.hold(token, chatID, "Let me look.");
             deliverProviderProgressToTelegram(live, status, status.kind, chatID, token);
             live.hold(token, chatID, answer);
             live.endRun(token, chatID, run);
         },
         BridgeSurfaceMessage{.text = answer},
         false,
         {"Let me look.", "42> " + answer}},
        {"two messages in a row",
         [&](const QString& chatID, quint64 run) {
             live.hold(token, chatID, "Let me look.");
             live.hold(token, chatID, answer);
             live.endRun(token, chatID, run);
         },
         BridgeSurfaceMessage{.text = answer},
         false,
         {"Let me look.", "42> " + answer}},
        {"the answer, which a classifier took for a question",
         [&](const QString& chatID, quint64 run) {
             BridgeSurfaceEvent question = status;
             question.kind = BridgeSurfaceEvent::Kind::userActionRequired;
             question.message.text = answer;
             deliverProviderProgressToTelegram(live, question, BridgeSurfaceEvent::Kind::streamingResponse,
                                               chatID, token);
             live.endRun(token, chatID, run);
         },
         BridgeSurfaceMessage{.text = answer},
         false,
         {"42> " + answer}},
        {"a message, then the same message grown",
         [&](const QString& chatID, quint64 run) {
             live.hold(token, chatID, "The  tests");
             live.hold(token, chatID, answer);
             live.endRun(token, chatID, run);
         },
         BridgeSurfaceMessage{.text = answer},
         false,
         {"42> " + answer}},
        {"a reply that says something else",
         [&](const QString& chatID, quint64 run) {
             live.hold(token, chatID, answer);
             live.endRun(token, chatID, run);
         },
         BridgeSurfaceMessage{.text = "Codex execution failed: boom"},
         false,
         {answer, "42> Codex execution failed: boom"}},
        {"a reply that cannot be sent",
         [&](const QString& chatID, quint64 run) {
             live.hold(token, chatID, answer);
             live.endRun(token, chatID, run);
         },
         BridgeSurfaceMessage{.text = answer},
         true,
         {answer}},
        {"a reply that never comes",
         [&](const QString& chatID, quint64 run) {
             live.hold(token, chatID, answer);
             live.endRun(token, chatID, run);
         },
         std::nullopt,
         false,
         {answer}},
    };
    qint64 chatNumber = 7200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString chatID = QString::number(++chatNumber);
        server.clearRequests();
        const quint64 run = live.beginRun(chatID);
        awaitVoidTask(live.start(token, chatID));
        c.run(chatID, run);
        if (c.reply) {
            if (c.replyFails)
                server.scriptReply("sendMessage",
                                   FakeBotReply::telegramError(400, "Bad Request: chat not found"));
            const auto delivered = awaitTask(runtime->delivery().sendMessage(token, chatID, *c.reply, 42));
            ASSERT_TRUE(delivered);
            // A reply Telegram refused is told as failed; the agent's message it repeats whole, held
            // until then, is posted all the same, so the chat has the answer once.
            EXPECT_EQ(delivered->has_value(), !c.replyFails);
        }
        // What the chat ends with, however long a busy machine takes to send it; then the reply wait and
        // the live debounce go by, and nothing more comes.
        (void)QTest::qWaitFor([&] { return shownIn(server, chatID) == c.shown; }, otherProcessWait);
        holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(1500));
        EXPECT_EQ(shownIn(server, chatID), c.shown);
        qsizetype sent = 0;
        for (const auto& request : server.requests("sendMessage"))
            sent += request.json.value("text").toString() == answer;
        // Once, besides a reply that Telegram refused.
        EXPECT_EQ(sent, c.replyFails ? 2 : 1);
        for (const auto& request : server.requests("editMessageText"))
            EXPECT_NE(request.json.value("text").toString(), answer);
    }
}

// The run may end, and its reply go out, while the agent's last message is still on its way to the chat.
TEST_F(DeliveryTest, AReplyThatOvertakesTheFinalMessageLeavesOneCopy) {
    LiveResponseMessages& live = runtime->liveResponses();
    qint64 chatNumber = 7100;
    for (const bool liveMessageFirst : {true, false}) {
        SCOPED_TRACE(liveMessageFirst ? "while the live message is deleted" : "while the message is sent");
        const QString chatID = QString::number(++chatNumber);
        if (liveMessageFirst)
            awaitVoidTask(live.start(token, chatID));
        auto posting = live.replaceWithFinal(token, chatID, "Done.");
        ASSERT_TRUE(awaitTask(runtime->delivery().sendMessage(token, chatID, {.text = "Done."}, 42)));
        ASSERT_TRUE(awaitVoidTask(std::move(posting)));
        EXPECT_EQ(shownIn(server, chatID), QStringList{"42> Done."});
    }
}

TEST_F(DeliveryTest, AReplyThatCannotBeSentLeavesTheFinalMessageInPlace) {
    LiveResponseMessages& live = runtime->liveResponses();
    awaitVoidTask(live.replaceWithFinal(token, chat, "Done."));
    server.scriptReply("sendMessage", FakeBotReply::telegramError(400, "Bad Request: chat not found"));
    // The answer is in the chat as that message: the delivery is not told as failed.
    EXPECT_TRUE(deliver({.text = "Done."}, 42).has_value());
    EXPECT_EQ(shownIn(server, chat), QStringList{"Done."});
    // The next attempt still takes its place.
    ASSERT_TRUE(deliver({.text = "Done."}, 42).has_value());
    EXPECT_EQ(shownIn(server, chat), QStringList{"42> Done."});
    // A reply that says more than the message it repeats is told as failed: its notes are not there.
    awaitVoidTask(live.replaceWithFinal(token, chat, "Checked."));
    server.scriptReply("sendMessage", FakeBotReply::telegramError(400, "Bad Request: chat not found"));
    EXPECT_FALSE(deliver({.text = "Checked.\n\nOne note."}, 42).has_value());
}

TEST_F(DeliveryTest, ChangedFilesSummaryFollowsTheReplyOnce) {
    LiveResponseMessages& live = runtime->liveResponses();
    for (int i = 1; i <= 9; ++i)
        live.recordPendingFileChange(BridgeFileChangeSummary::reported(
                                         QString("f%1").arg(i), QString("src/file%1.cpp").arg(i), i, 1, {}),
                                     chat);
    ASSERT_TRUE(deliver({.text = "done"}).has_value());
    const QStringList texts = sentTexts();
    ASSERT_EQ(texts.size(), 2);
    const QStringList lines = texts[1].split('\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.front(), "Changed files");
    EXPECT_EQ(lines[1], "• src/file1.cpp +1 / -1");
    EXPECT_EQ(lines.back(), "• and 1 more");
    ASSERT_TRUE(deliver({.text = "again"}).has_value());
    EXPECT_EQ(sentTexts().size(), 3);
}

TEST_F(DeliveryTest, DocumentsFollowTheTextAndOnlyAnAttachmentAloneRepliesToTheMessage) {
    QFile file(env.home() + "/report.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("report");
    file.close();
    const BridgeSurfaceAttachment attachment{.fileURL = QUrl::fromLocalFile(file.fileName()),
                                             .fileName = "report.txt"};
    ASSERT_TRUE(deliver({.attachments = {attachment, attachment}}, 42).has_value());
    const auto uploads = server.requests("sendDocument");
    ASSERT_EQ(uploads.size(), 2);
    ASSERT_TRUE(uploads[0].part("reply_to_message_id"));
    EXPECT_EQ(uploads[0].part("reply_to_message_id")->body, "42");
    EXPECT_FALSE(uploads[1].part("reply_to_message_id"));
    EXPECT_TRUE(logContains(*runtime, "[attachment] report.txt"));
}

} // namespace
} // namespace corvane::test
