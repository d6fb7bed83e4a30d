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

// A fresh home, and one that kept a position from a token that worked once: the same road, the bridge
// stopped, told once, and no token tried again.
TEST_F(RefusedTokenTest, ABridgeStoppedForItsTokenSendsNothingAndTellsItOnce) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "a position kept" : "a fresh home");
        server.clearRequests();
        events.clear();
        for (int i = 0; i < 8; ++i)
            server.scriptReply("getUpdates", FakeBotReply::telegramError(401, "Unauthorized"));
        QJsonObject values =
            configured({{"telegram.chatID", chat}, {"telegram.allowedUserID", QString::number(owner)}});
        if (kept)
            values.insert("telegram.lastUpdateID", 41);
        InMemorySettingsStore home(values);
        runtime = makeRuntime(home);
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events.append(event); });
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->isRunning(); }, otherProcessWait));
        const QString error = runtime->lastErrorMessage().value_or(QString());
        EXPECT_TRUE(error.startsWith("Telegram refused the bot token")) << error.toStdString();
        EXPECT_TRUE(error.contains("The bridge stopped")) << error.toStdString();

        const auto status = awaitTask(runtime->windowFront().submitText("/status", {}));
        ASSERT_TRUE(status);
        QStringList shown;
        for (const BridgeSurfaceMessage& message : status->appended)
            shown << message.text;
        for (const BridgeSurfaceEvent& event : events)
            shown << event.message.text;
        EXPECT_FALSE(shown.join('\n').contains("bridge: running")) << shown.join('\n').toStdString();
        typeInWindow(QStringLiteral("/help"));
        holdQuietSpell([&] { return server.lastRequestAt(); }, 300ms);
        EXPECT_EQ(server.requests("getUpdates").size(), 1) << "the refused token was tried again";
        EXPECT_EQ(sentToTelegram(), 0) << server.requests().last().method.toStdString();
        // The poller's own words, where the window shows the bridge's state, are the one telling.
        EXPECT_TRUE(notices().isEmpty()) << notices().join('\n').toStdString();
        runtime.reset();
    }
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
