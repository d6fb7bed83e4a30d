#include "RuntimeTestFixture.h"

#include "Commands/HelpFeature.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/TelegramFront/UpdateCursorFile.h"
#include "Support/AwaitTask.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Telegram/TelegramBotAPI.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

std::optional<qint64> offsetOf(const FakeBotRequest& request) {
    if (!request.json.contains("offset"))
        return std::nullopt;
    return request.json.value("offset").toInteger();
}

// A "/help" the chat sent `secondsAgo` seconds ago, under `id`.
QJsonObject helpSent(qint64 id, qint64 secondsAgo) {
    QJsonObject message = FakeBotAPIServer::message(configuredChat, "/help", 99);
    message.insert("date", QDateTime::currentSecsSinceEpoch() - secondsAgo);
    return QJsonObject{{"update_id", id}, {"message", message}};
}

TEST_F(RuntimeTest, BacklogIsSkippedOnceAndTheNextPollStartsPastIt) {
    for (const qint64 id : {7, 9, 8})
        server.queueUpdate(helpSent(id, 60));
    // A tap in the chat, and a message of a chat the bridge does not serve.
    QJsonObject query =
        FakeBotAPIServer::callbackUpdate(configuredChat, 99, "ui:cancel")["callback_query"].toObject();
    QJsonObject tapped = query["message"].toObject();
    tapped.insert("date", QDateTime::currentSecsSinceEpoch() - 60);
    query.insert("message", tapped);
    server.queueUpdate(QJsonObject{{"update_id", 5}, {"callback_query", query}});
    QJsonObject stranger = FakeBotAPIServer::message(configuredChat + 1, "/help", 98);
    stranger.insert("date", QDateTime::currentSecsSinceEpoch() - 60);
    server.queueUpdate(QJsonObject{{"update_id", 6}, {"message", stranger}});
    InMemorySettingsStore settings(configured({{"telegram.chatID", QString::number(configuredChat)}}));
    auto runtime = makeRuntime(settings);
    runtime->startBridge();

    ASSERT_TRUE(server.waitForRequests("getUpdates", 2));
    const auto polls = server.requests("getUpdates");
    EXPECT_EQ(offsetOf(polls[0]), std::nullopt);
    EXPECT_EQ(polls[0].json.value("timeout").toInteger(), 1);
    EXPECT_EQ(offsetOf(polls[1]), 10);
    EXPECT_TRUE(logContains(*runtime, "Skipped old Telegram updates up to 9"));
    EXPECT_EQ(settings.number("telegram.lastUpdateID"), 9);
    EXPECT_EQ(runtime->lastHandledUpdateID(), 9);
    // The chat hears what it sent was not run, once; the other chat hears nothing.
    const QString notice = "3 messages and 1 button tap sent to the bot before this bridge started were not "
                           "run. Send again what you still need.";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    QStringList told;
    for (const auto& sent : sentTo(configuredChat))
        told << sent.json.value("text").toString();
    EXPECT_EQ(told, QStringList{notice});
    EXPECT_TRUE(sentTo(configuredChat + 1).isEmpty());
    EXPECT_TRUE(server.requests("answerCallbackQuery").isEmpty()) << "a skipped tap was handled";
    EXPECT_EQ(TelegramPoller::skippedBacklogText({1, 0}),
              "1 message sent to the bot before this bridge started was not run. Send again what you still "
              "need.");
}

TEST_F(RuntimeTest, StoredOffsetIsUsedWithoutBacklogSkipAndOneLoopRuns) {
    InMemorySettingsStore settings(configured({{"telegram.lastUpdateID", 41}}));
    auto runtime = makeRuntime(settings);
    EXPECT_EQ(runtime->lastHandledUpdateID(), 41);
    runtime->startBridge();
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    EXPECT_EQ(offsetOf(server.requests("getUpdates").front()), 42);
    EXPECT_FALSE(logContains(*runtime, "Skipped old Telegram updates"));
    holdQuietSpell([&] { return server.lastRequestAt(); }, std::chrono::milliseconds(100));
    EXPECT_EQ(server.pendingPollCount(), 1) << "a second start starts no second loop";
}

TEST_F(RuntimeTest, WithoutTokenNothingIsSent) {
    InMemorySettingsStore settings(QJsonObject{{"telegram.botToken", "   "}, {"telegram.chatID", "1"}});
    auto runtime = makeRuntime(settings);
    runtime->startBridge();
    holdStill([&] { return server.requests().size(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(runtime->isRunning());
    EXPECT_EQ(runtime->lastErrorMessage(), QStringLiteral("Telegram 설정이 필요합니다."));
    EXPECT_TRUE(logContains(*runtime, "Telegram 설정이 필요합니다."));
}

TEST_F(RuntimeTest, HelpFromTheConfiguredChatIsAnsweredAndPollingGoesOn) {
    InMemorySettingsStore settings(
        configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}}));
    auto runtime = makeRuntime(settings);
    runtime->startBridge();
    const qint64 id = server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& sent : sentTo(configuredChat))
                if (sent.json.value("text").toString() == helpText(BridgeCommandSurface::telegram))
                    return true;
            return false;
        },
        otherProcessWait));
    EXPECT_EQ(runtime->lastHandledUpdateID(), id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto polls = server.requests("getUpdates");
            return !polls.isEmpty() && offsetOf(polls.back()) == id + 1;
        },
        otherProcessWait));
    EXPECT_TRUE(runtime->isRunning());
}

// Fails every command the parser could not read with a text that quotes the token, as an error from the
// network layer might. No real feature claims those, so this one is asked.
class FailingUnknownCommandFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::Unknown>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext&) override {
        co_return std::unexpected(
            CommandError{QStringLiteral("boom at /bot%1/getMe").arg(FakeBotAPIServer::defaultToken)});
    }
};

// Throws on /clean_build_data, as a handler that lets an exception escape would.
class ThrowingUsageFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext&) override {
        throw std::runtime_error("usage table is gone");
        co_return std::optional<BridgeCommandOutput>();
    }
};

TEST_F(RuntimeTest, FailedUpdateIsAnsweredWithoutTheTokenAndPollingGoesOn) {
    InMemorySettingsStore settings(
        configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}}));
    auto runtime = makeRuntime(settings);
    runtime->commandRegistry().registerFeature(std::make_shared<FailingUnknownCommandFeature>());
    runtime->commandRegistry().registerFeature(std::make_shared<ThrowingUsageFeature>(),
                                               CommandRegistry::Order::first);
    runtime->startBridge();
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/set_sandbox nowhere", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 1; }, otherProcessWait));
    EXPECT_EQ(sentTo(configuredChat).back().json.value("text").toString(),
              "Failed to process message: boom at /bot<redacted>/getMe");

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/clean_build_data", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 2; }, otherProcessWait));
    EXPECT_EQ(sentTo(configuredChat).back().json.value("text").toString(),
              "Failed to process message: usage table is gone");
    EXPECT_TRUE(logContains(*runtime, "Failed to handle update"));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 3; }, otherProcessWait));
    EXPECT_TRUE(sentTo(configuredChat).back().json.value("text").toString().startsWith("Commands:"));

    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    for (const auto& entry : runtime->log().entries())
        EXPECT_FALSE(entry.text.contains(token)) << entry.text.toStdString();
    for (const auto& sent : server.requests("sendMessage"))
        EXPECT_FALSE(sent.json.value("text").toString().contains(token));
}

TEST_F(RuntimeTest, CommandNoFeatureAnswersGetsTheHelpText) {
    InMemorySettingsStore settings(
        configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}}));
    auto runtime = makeRuntime(settings);
    // A chat's /chat_info without the message it came in (as a reminder's retry submits it): the only
    // feature that claims it has nothing to report and passes it on.
    const auto answer = awaitTask(submitInput(*runtime, QString::number(configuredChat), "/chat_info"));
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->text, "Command is not handled by the active feature registry.\n\n" +
                                   helpText(BridgeCommandSurface::telegram));
}

TEST_F(RuntimeTest, OnlyOneRuntimePollsATokenAndTheOtherTakesOver) {
    InMemorySettingsStore firstSettings(configured({{"telegram.lastUpdateID", 1}}));
    InMemorySettingsStore secondSettings(configured({{"telegram.lastUpdateID", 1}}));
    auto first = makeRuntime(firstSettings);
    first->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    ASSERT_TRUE(first->poller().holdsPollingLock());

    auto second = makeRuntime(secondSettings);
    second->startBridge();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logContains(*second, "Another Corvane process is polling this bot."); },
                        otherProcessWait));
    // Time for the reason to be logged again, which it must not be.
    holdStill([&] { return second->log().entries().size(); }, std::chrono::milliseconds(300));
    EXPECT_FALSE(second->poller().holdsPollingLock());
    EXPECT_TRUE(second->isRunning());
    qsizetype waits = 0;
    for (const auto& entry : second->log().entries())
        waits += entry.text.startsWith("Another Corvane process is polling this bot.");
    EXPECT_EQ(waits, 1) << "the reason is logged once";

    first.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->poller().holdsPollingLock(); }, otherProcessWait));
    server.clearRequests();
    const qint64 id = server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->lastHandledUpdateID() == id; }, otherProcessWait));
    second.reset();
    EXPECT_EQ(secondSettings.number("telegram.lastUpdateID"), id)
        << "a stop leaves the position in the settings";
}

TEST_F(RuntimeTest, PollTimeoutFollowsTheInterval) {
    const std::pair<double, qint64> cases[] = {{0.4, 1}, {1.5, 2}, {2.5, 3},          {6.0, 6},  {0.2, 1},
                                               {-3, 1},  {90, 90}, {std::nan(""), 6}, {1e300, 6}};
    for (const auto& [interval, timeout] : cases)
        EXPECT_EQ(TelegramPoller::pollTimeoutSeconds(interval), timeout) << interval;
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// Answers a pending custom-provider name by echoing it, ahead of the feature that owns that dialogue.
class EchoPendingFeature : public BridgeFeature {
public:
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override {
        if (!std::holds_alternative<PendingInput::CustomProviderAddName>(pending.value))
            co_return std::optional<BridgeCommandOutput>();
        BridgeCommandOutput output;
        output.message.text = "got: " + text + (context.pendingInput ? " (handed over)" : "");
        co_return output;
    }
};

TEST_F(RuntimeTest, FreeTextAnswersThePendingInputAndHelpClearsIt) {
    InMemorySettingsStore settings;
    auto runtime = makeRuntime(settings);
    runtime->commandRegistry().registerFeature(std::make_shared<EchoPendingFeature>(),
                                               CommandRegistry::Order::first);
    const QString chat = Conversation::terminal().id();
    const auto submit = [&](const QString& text) {
        return awaitTask(submitInput(*runtime, chat, text)).value();
    };

    runtime->pendingInputs().set(chat, PendingInput::CustomProviderAddName{});
    EXPECT_EQ(submit("hello")->text, "got: hello (handed over)");
    EXPECT_FALSE(runtime->pendingInputs().input(chat)) << "the question is taken from the chat";

    runtime->pendingInputs().set(chat, PendingInput::CustomProviderAddName{});
    EXPECT_EQ(submit("/help")->text, helpText(BridgeCommandSurface::cli));
    EXPECT_FALSE(runtime->pendingInputs().input(chat));
    EXPECT_FALSE(submit("hello")->text.startsWith("got:")) << "a plain text again, not an answer";
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// One getUpdates answer carrying a "/help" under each id, written as JSON text so that no id passes through
// a double on its way.
QByteArray helpAnswerWithIDs(std::initializer_list<const char*> ids, qint64 secondsAgo = 0) {
    QJsonObject sent = FakeBotAPIServer::message(configuredChat, "/help", 99);
    sent.insert("date", QDateTime::currentSecsSinceEpoch() - secondsAgo);
    const QByteArray message = QJsonDocument(sent).toJson(QJsonDocument::Compact);
    QByteArrayList updates;
    for (const char* id : ids)
        updates << QByteArray("{\"update_id\":") + id + ",\"message\":" + message + "}";
    return "{\"ok\":true,\"result\":[" + updates.join(',') + "]}";
}

qsizetype helpAnswers(const QList<FakeBotRequest>& sent) {
    return std::count_if(sent.begin(), sent.end(), [](const FakeBotRequest& request) {
        return request.json.value("text").toString() == helpText(BridgeCommandSurface::telegram);
    });
}

TEST_F(RuntimeTest, UpdateIdsThatCannotBeTakenAreSkippedAndTheOffsetNeverGoesBack) {
    InMemorySettingsStore settings(configured(
        {{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 940000}}));
    auto runtime = makeRuntime(settings);
    server.scriptReply("getUpdates", FakeBotReply::raw(helpAnswerWithIDs(
                                         {"9223372036854775807", "-7", "5", "940000", "5.5", "940001"})));
    // An answer of nothing but ids that cannot be taken comes back as long as the offset stands.
    server.scriptReply("getUpdates", FakeBotReply::raw(helpAnswerWithIDs({"9223372036854775807", "-7"})));
    runtime->startBridge();

    ASSERT_TRUE(server.waitForRequests("getUpdates", 3));
    (void)QTest::qWaitFor([&] { return helpAnswers(sentTo(configuredChat)) >= 1; }, otherProcessWait);
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    EXPECT_EQ(helpAnswers(sentTo(configuredChat)), 1) << "only update 940001 is handled";
    const auto polls = server.requests("getUpdates");
    EXPECT_EQ(offsetOf(polls[0]), 940001);
    for (qsizetype i = 1; i < polls.size(); ++i)
        EXPECT_EQ(offsetOf(polls[i]), 940002) << "poll " << i;
    // The answer that brought nothing new is not asked for again at once: the fixture's 50 ms pause, which a
    // coarse timer may end up to a twentieth early.
    EXPECT_GE(polls[2].receivedAt - polls[1].receivedAt, std::chrono::milliseconds(47));
    EXPECT_EQ(runtime->lastHandledUpdateID(), 940001);
    EXPECT_EQ(UpdateCursorFile::read(QString::fromLatin1(FakeBotAPIServer::defaultToken)), 940001);
    for (const char* skipped :
         {"Skipped Telegram update 9223372036854775807: no offset can follow the greatest update id.",
          "Skipped Telegram update -7: update ids are never negative.",
          "Skipped Telegram update 5: not newer than update 940000, taken before.",
          "Skipped Telegram update 940000: not newer than update 940000, taken before."})
        EXPECT_TRUE(logContains(*runtime, skipped)) << skipped;
}

TEST_F(RuntimeTest, BacklogSkipIgnoresIdsThatCannotBeTaken) {
    InMemorySettingsStore settings(configured({{"telegram.chatID", QString::number(configuredChat)}}));
    auto runtime = makeRuntime(settings);
    server.scriptReply("getUpdates",
                       FakeBotReply::raw(helpAnswerWithIDs({"12", "9223372036854775807", "-7"}, 60)));
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 2));
    EXPECT_EQ(offsetOf(server.requests("getUpdates")[1]), 13);
    EXPECT_TRUE(logContains(*runtime, "Skipped old Telegram updates up to 12"));
    EXPECT_EQ(helpAnswers(sentTo(configuredChat)), 0);
}

TEST_F(RuntimeTest, UpdateIdsPast2To53AreStoredAndReadBackExactly) {
    // Written as text: a QJsonObject literal would make the number a double before the test begins.
    QFile file(env.settingsFile());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("{\"telegram.botToken\":\"") + FakeBotAPIServer::defaultToken +
               "\",\"telegram.chatID\":\"4242\",\"telegram.pollingIntervalSeconds\":1,"
               "\"telegram.lastUpdateID\":9007199254740992}");
    file.close();
    JsonFileSettingsStore settings(env.settingsFile());
    auto runtime = std::make_unique<BridgeRuntimeModel>(settings);
    server.scriptReply("getUpdates", FakeBotReply::raw(helpAnswerWithIDs({"9007199254740993"})));
    runtime->startBridge();

    ASSERT_TRUE(server.waitForRequests("getUpdates", 2));
    EXPECT_EQ(offsetOf(server.requests("getUpdates")[0]), 9007199254740993);
    EXPECT_EQ(offsetOf(server.requests("getUpdates")[1]), 9007199254740994);
    runtime.reset();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"telegram.lastUpdateID\": 9007199254740993"));
    JsonFileSettingsStore reread(env.settingsFile());
    EXPECT_EQ(BridgeRuntimeModel(reread).poller().updateOffset(), 9007199254740994);
}

// The position is kept before an update is handed on, in a file of its own and not by a rewrite of the
// settings file per update: when the reply to an update reaches Telegram, the position past it is already
// there, so a program killed then (which leaves the settings as they were) is followed by one that starts
// past it and handles nothing twice. A program that takes over from another starts where that one stopped,
// and the settings are brought up to the position at a stop.
TEST_F(RuntimeTest, ThePositionIsKeptBeforeTheHandlingAndAKilledProgramsNextHandlesNothingTwice) {
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    const QJsonObject atStart =
        configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}});
    InMemorySettingsStore settings(atStart);
    auto first = makeRuntime(settings);
    std::optional<qint64> keptWhenAnswered;
    std::optional<qint64> id;
    QObject::connect(&first->outbox(), &ChatOutbox::sending, [&](const QString&) {
        if (id && !keptWhenAnswered)
            keptWhenAnswered = UpdateCursorFile::read(token);
    });
    first->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    id = server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpAnswers(sentTo(configuredChat)) == 1; }, otherProcessWait));
    EXPECT_EQ(keptWhenAnswered, id) << "the update was handed on before its position was kept";
    EXPECT_EQ(settings.number("telegram.lastUpdateID"), 1) << "the settings file was rewritten for an update";

    // A kill: the settings stay as they were at the start; only the position's own file moved.
    first->poller().stop();
    InMemorySettingsStore afterKill(atStart);
    auto next = makeRuntime(afterKill);
    next->startBridge();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto polls = server.requests("getUpdates");
            return !polls.isEmpty() && offsetOf(polls.back()) == *id + 1 && next->poller().holdsPollingLock();
        },
        otherProcessWait));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    EXPECT_EQ(helpAnswers(sentTo(configuredChat)), 1) << "the update was handled twice";
    EXPECT_EQ(next->lastHandledUpdateID(), id);
    next->poller().stop();
    EXPECT_EQ(afterKill.number("telegram.lastUpdateID"), id);
}

// A cursor file with something after its record (an older version's tail, a write cut short) is still
// read, so the start begins past it and not from the settings' older position, and the next take leaves
// the record alone in it.
TEST_F(RuntimeTest, ACursorFileWithATailIsReadAndMended) {
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    {
        UpdateCursorFile cursor;
        ASSERT_TRUE(cursor.write(token, 940001));
    }
    QFile file(UpdateCursorFile::path());
    const qint64 recordSize = file.size();
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("00000000000000000007 left by something else\n");
    file.close();
    InMemorySettingsStore settings(
        configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}}));
    auto runtime = makeRuntime(settings);
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    EXPECT_EQ(offsetOf(server.requests("getUpdates").front()), 940002);
    QJsonObject update = FakeBotAPIServer::messageUpdate(configuredChat, "/help", owner);
    update.insert("update_id", 940005);
    server.queueUpdate(update);
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpAnswers(sentTo(configuredChat)) == 1; }, otherProcessWait));
    EXPECT_EQ(UpdateCursorFile::read(token), 940005);
    EXPECT_EQ(QFileInfo(UpdateCursorFile::path()).size(), recordSize);
}

TelegramPoller::Pauses quickPauses() {
    using namespace std::chrono_literals;
    return {50ms, 50ms, 50ms, 50ms, 200ms};
}

TEST_F(RuntimeTest, AFailedStartIsTriedAgainWithGrowingPausesWhereNoStartControlExists) {
    InMemorySettingsStore settings(configured({{"telegram.chatID", QString::number(configuredChat)}}));
    auto runtime = makeRuntime(settings);
    runtime->poller().setPauses(quickPauses());
    runtime->poller().setRetriesFailedStart(true);
    server.scriptReply("getUpdates", FakeBotReply::plain(502, "Bad Gateway"));
    server.scriptReply("getUpdates", FakeBotReply::dropped());
    runtime->startBridge();

    ASSERT_TRUE(server.waitForRequests("getUpdates", 4));
    EXPECT_TRUE(runtime->isRunning());
    EXPECT_TRUE(logContains(
        *runtime,
        "Bridge start failed (attempt 1): Telegram API returned HTTP 502. Trying again in 0.05 s."));
    EXPECT_TRUE(logContains(*runtime, "Bridge start failed (attempt 2): "));
    EXPECT_TRUE(logContains(*runtime, "Trying again in 0.1 s."));
    EXPECT_FALSE(logContains(*runtime, "Bridge failed"));
    const auto polls = server.requests("getUpdates");
    // The second pause, 0.1 s, less the twentieth a coarse timer may end early.
    EXPECT_GE(polls[2].receivedAt - polls[1].receivedAt, std::chrono::milliseconds(95));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpAnswers(sentTo(configuredChat)) == 1; }, otherProcessWait));
}

TEST_F(RuntimeTest, AFailedStartEndsTheBridgeWhenNothingWouldStartItAgainOrTheTokenIsWrong) {
    struct Case {
        bool retries;
        FakeBotReply reply;
        const char* logged;
    };
    const Case cases[] = {
        {false, FakeBotReply::plain(502, "Bad Gateway"), "Bridge failed: Telegram API returned HTTP 502."},
        {true, FakeBotReply::telegramError(401, "Unauthorized"),
         "Bridge failed: Telegram request failed: HTTP 401: Unauthorized"},
        {true, FakeBotReply::plain(404, "Not Found"), "Bridge failed: Telegram API returned HTTP 404."},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        InMemorySettingsStore settings(configured());
        auto runtime = makeRuntime(settings);
        runtime->poller().setPauses(quickPauses());
        runtime->poller().setRetriesFailedStart(c.retries);
        server.scriptReply("getUpdates", c.reply);
        runtime->startBridge();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->isRunning(); }, otherProcessWait)) << c.logged;
        EXPECT_TRUE(logContains(*runtime, c.logged)) << c.logged;
        holdQuietSpell([&] { return server.lastRequestAt(); }, std::chrono::milliseconds(150));
        EXPECT_EQ(server.requests("getUpdates").size(), 1) << c.logged;
    }
}

// The terminal bridge has no start control: one failed first poll must not leave it deaf for good.
TEST_F(RuntimeTest, TheTerminalBridgeAnswersAfterItsFirstPollFailed) {
    {
        JsonFileSettingsStore settings(env.settingsFile());
        const QJsonObject values = configured({{"telegram.chatID", QString::number(configuredChat)}});
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(settings.setValue(it.key(), it.value()));
    }
    server.scriptReply("getUpdates", FakeBotReply::plain(502, "Bad Gateway"));
    QProcess bridge;
    bridge.setStandardOutputFile(QProcess::nullDevice());
    bridge.setStandardErrorFile(QProcess::nullDevice());
    bridge.start(builtProgramPath("CorvaneCLI"), {});
    ASSERT_TRUE(bridge.waitForStarted());
    // The failed poll, the backlog skip tried again, then the loop, which is what answers.
    ASSERT_TRUE(server.waitForRequests("getUpdates", 3, std::chrono::milliseconds(otherProcessWait)));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    EXPECT_TRUE(QTest::qWaitFor([&] { return helpAnswers(sentTo(configuredChat)) == 1; }, otherProcessWait));
    bridge.kill();
    bridge.waitForFinished(otherProcessWait);
}

// The backlog is what was sent while no bridge ran: a message sent after the start is answered even when the
// first poll failed and the backlog was read only on the next try; a tap counts from the message it sits on.
TEST_F(RuntimeTest, OnlyWhatWasSentBeforeTheStartIsSkippedWhenTheFirstPollIsTriedAgain) {
    InMemorySettingsStore settings(configured({{"telegram.chatID", QString::number(configuredChat)}}));
    server.queueUpdate(helpSent(5, 60));
    server.queueUpdate(QJsonObject{
        {"update_id", 6},
        {"message", QJsonObject{{"message_id", 6},
                                {"chat", QJsonObject{{"id", configuredChat}, {"type", "private"}}},
                                {"text", "/help"}}}});
    QJsonObject oldTap = FakeBotAPIServer::callbackUpdate(configuredChat, 99, "help:0", 4);
    QJsonObject callback = oldTap.value("callback_query").toObject();
    QJsonObject tapped = callback.value("message").toObject();
    tapped.insert("date", QDateTime::currentSecsSinceEpoch() - 60);
    callback.insert("message", tapped);
    oldTap.insert("callback_query", callback);
    oldTap.insert("update_id", 7);
    server.queueUpdate(oldTap);
    auto runtime = makeRuntime(settings);
    // The retry waits long enough for the new message to be sent before it.
    using namespace std::chrono_literals;
    runtime->poller().setPauses({50ms, 50ms, 50ms, 500ms, 1000ms});
    runtime->poller().setRetriesFailedStart(true);
    server.scriptReply("getUpdates", FakeBotReply::plain(502, "Bad Gateway"));
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(helpSent(8, 0));

    ASSERT_TRUE(QTest::qWaitFor([&] { return helpAnswers(sentTo(configuredChat)) >= 1; }, otherProcessWait));
    ASSERT_TRUE(server.waitForRequests("getUpdates", 3));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(100));
    EXPECT_EQ(helpAnswers(sentTo(configuredChat)), 1) << "only update 8 is new";
    EXPECT_TRUE(server.requests("answerCallbackQuery").isEmpty()) << "the old tap was handled";
    EXPECT_TRUE(logContains(*runtime, "Skipped old Telegram updates up to 7"));
    EXPECT_EQ(runtime->lastHandledUpdateID(), 8);
    EXPECT_EQ(offsetOf(server.requests("getUpdates").back()), 9);
}

// Notes, as each request is made, whether Qt had read the bodies of the replies made before it. Qt reads a
// body on the bridge's thread, turns of the event loop after the request was made.
class BodyWatchingNetwork : public QNetworkAccessManager {
public:
    struct Made {
        QString method;
        bool repliesRead = true;
    };
    QList<Made> made;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* body) override {
        Made each{request.url().path().section(QLatin1Char('/'), -1)};
        for (const QPointer<QIODevice>& reply : std::as_const(m_replyBodies))
            each.repliesRead = each.repliesRead && (!reply || reply->atEnd());
        made.append(each);
        if (each.method == QLatin1String("sendMessage") && body)
            m_replyBodies.append(body);
        return QNetworkAccessManager::createRequest(operation, request, body);
    }

private:
    QList<QPointer<QIODevice>> m_replyBodies;
};

// A poll made meanwhile would hold the reply back by as long as making it takes.
TEST_F(RuntimeTest, TheNextPollIsMadeOnceTheRepliesToTheUpdatesHaveLeft) {
    BodyWatchingNetwork network;
    TelegramBotAPI api(&network);
    ChatOutbox outbox(api);
    InMemorySettingsStore settings(configured({{"telegram.lastUpdateID", 1}}));
    BridgeLog log;
    TelegramPoller::Hooks hooks;
    hooks.loadConfig = [] {
        BridgeConfig config;
        config.botToken = QString::fromLatin1(FakeBotAPIServer::defaultToken);
        config.chatID = chat;
        config.pollingInterval = 1;
        return config;
    };
    // As the router answers: the reply is made in the turn that took the update, and runs on by itself.
    hooks.handleUpdate = [&api](const TelegramUpdate&, const BridgeConfig& config) {
        api.sendMessage(config.botToken, chat, QStringLiteral("pong"));
    };
    TelegramPoller poller(api, outbox, settings, log, hooks);
    TelegramPoller::Pauses pauses;
    pauses.repliesLeaving = 10min; // however busy the machine, the reply's body is read first
    poller.setPauses(pauses);
    poller.start();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 2));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "ping", owner));

    const auto pollAfterReply = [&]() -> std::optional<BodyWatchingNetwork::Made> {
        bool replied = false;
        for (const auto& each : std::as_const(network.made)) {
            if (replied && each.method == QLatin1String("getUpdates"))
                return each;
            replied = replied || each.method == QLatin1String("sendMessage");
        }
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return pollAfterReply().has_value(); }, otherProcessWait));
    EXPECT_TRUE(pollAfterReply()->repliesRead);
    ASSERT_TRUE(server.waitForRequests("sendMessage"));
    EXPECT_EQ(server.requests("sendMessage").front().json.value("text").toString(), "pong");
    poller.stop();
}

TEST(TelegramPollerTest, FailedStartPausesDoubleUpToTheLongest) {
    using namespace std::chrono_literals;
    const TelegramPoller::Pauses pauses;
    const std::pair<int, std::chrono::milliseconds> cases[] = {{1, 2s},  {2, 4s},  {3, 8s},    {5, 32s},
                                                               {6, 60s}, {7, 60s}, {1000, 60s}};
    for (const auto& [failures, pause] : cases)
        EXPECT_EQ(TelegramPoller::failedStartPause(failures, pauses), pause) << failures;
}

} // namespace
} // namespace corvane::test
