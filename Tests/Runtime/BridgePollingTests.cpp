#include "RuntimeTestFixture.h"

#include "Commands/HelpFeature.h"
#include "Runtime/Base/PendingInputs.h"
#include "Support/AwaitTask.h"

#include <QCoroTask>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

std::optional<qint64> offsetOf(const FakeBotRequest& request) {
    if (!request.json.contains("offset"))
        return std::nullopt;
    return request.json.value("offset").toInteger();
}

TEST_F(RuntimeTest, BacklogIsSkippedOnceAndTheNextPollStartsPastIt) {
    for (const qint64 id : {7, 9, 8}) {
        QJsonObject update = FakeBotAPIServer::messageUpdate(configuredChat, "/help");
        update.insert("update_id", id);
        server.queueUpdate(update);
    }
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
    QTest::qWait(50);
    for (const auto& sent : sentTo(configuredChat))
        EXPECT_FALSE(sent.json.value("text").toString().startsWith("Commands:"))
            << "a skipped update was handled";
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
    QTest::qWait(100);
    EXPECT_EQ(server.pendingPollCount(), 1) << "a second start starts no second loop";
}

TEST_F(RuntimeTest, WithoutTokenNothingIsSent) {
    InMemorySettingsStore settings(QJsonObject{{"telegram.botToken", "   "}, {"telegram.chatID", "1"}});
    auto runtime = makeRuntime(settings);
    runtime->startBridge();
    QTest::qWait(200);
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

    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& sent : sentTo(configuredChat))
            if (sent.json.value("text").toString() == helpText(BridgeCommandSurface::telegram))
                return true;
        return false;
    }));
    EXPECT_EQ(settings.number("telegram.lastUpdateID"), id);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto polls = server.requests("getUpdates");
        return !polls.isEmpty() && offsetOf(polls.back()) == id + 1;
    }));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 1; }));
    EXPECT_EQ(sentTo(configuredChat).back().json.value("text").toString(),
              "Failed to process message: boom at /bot<redacted>/getMe");

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/clean_build_data", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 2; }));
    EXPECT_EQ(sentTo(configuredChat).back().json.value("text").toString(),
              "Failed to process message: usage table is gone");
    EXPECT_TRUE(logContains(*runtime, "Failed to handle update"));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 3; }));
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
    QTest::qWait(300);
    EXPECT_FALSE(second->poller().holdsPollingLock());
    EXPECT_TRUE(second->isRunning());
    qsizetype waits = 0;
    for (const auto& entry : second->log().entries())
        waits += entry.text.startsWith("Another Corvane process is polling this bot.");
    EXPECT_EQ(waits, 1) << "the reason is logged once";

    first.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->poller().holdsPollingLock(); }, 5000));
    server.clearRequests();
    const qint64 id = server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", 99));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondSettings.number("telegram.lastUpdateID") == id; }));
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
