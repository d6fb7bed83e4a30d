// A bot token Telegram refuses, met by the poller at the start or by the first message the window copies
// to the chat: from then on nothing goes to Telegram with it, and the user hears of it once.
#include "RuntimeTestFixture.h"

#include "Runtime/WindowFront/WindowFront.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class RefusedTokenTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events.append(event); });
        // Whatever reaches Telegram with the token is refused as a revoked token is.
        for (int i = 0; i < 8; ++i)
            for (const char* method : {"getUpdates", "sendMessage", "editMessageText", "sendChatAction"})
                server.scriptReply(method, FakeBotReply::telegramError(401, "Unauthorized"));
    }

    void typeInWindow(const QString& text) { (void)awaitTask(runtime->windowFront().submitText(text, {})); }

    qsizetype sentToTelegram() const {
        qsizetype count = 0;
        for (const auto& request : server.requests())
            if (request.method != QLatin1String("getUpdates"))
                ++count;
        return count;
    }
    // The notices the window and the terminal show about the chat's messages.
    QStringList notices() const {
        QStringList texts;
        for (const auto& event : events)
            if (event.message.text.startsWith(QLatin1String("Telegram refused")))
                texts << event.message.text;
        return texts;
    }

    InMemorySettingsStore settings{
        configured({{"telegram.chatID", chat}, {"telegram.allowedUserID", QString::number(owner)}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QList<BridgeSurfaceEvent> events;
};

TEST_F(RefusedTokenTest, ABridgeStoppedForItsTokenSendsNothingAndTellsItOnce) {
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->isRunning(); }, otherProcessWait));
    ASSERT_TRUE(runtime->lastErrorMessage().value_or(QString()).startsWith("Telegram refused the bot token"));

    typeInWindow(QStringLiteral("/status"));
    typeInWindow(QStringLiteral("/help"));
    holdQuietSpell([&] { return server.lastRequestAt(); }, 300ms);
    EXPECT_EQ(sentToTelegram(), 0) << server.requests().last().method.toStdString();
    // The poller's own words, where the window shows the bridge's state, are the one telling.
    EXPECT_TRUE(notices().isEmpty()) << notices().join('\n').toStdString();
}

// The window of `make run` starts no bridge: the first copy it sends meets the refusal, and that is all.
TEST_F(RefusedTokenTest, AWindowWithoutABridgeTellsTheRefusedTokenOnceAndSendsNoMore) {
    typeInWindow(QStringLiteral("/status"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices().isEmpty(); }, otherProcessWait));
    typeInWindow(QStringLiteral("/status"));
    typeInWindow(QStringLiteral("/help"));
    holdQuietSpell([&] { return server.lastRequestAt(); }, 300ms);
    EXPECT_EQ(sentToTelegram(), 1);
    ASSERT_EQ(notices().size(), 1) << notices().join('\n').toStdString();
    EXPECT_EQ(notices().first(),
              "Telegram refused the bot token (HTTP 401): nothing is sent to the chat until the token is "
              "right. Set the token BotFather gave you in the Telegram settings.");
}

} // namespace
} // namespace corvane::test
