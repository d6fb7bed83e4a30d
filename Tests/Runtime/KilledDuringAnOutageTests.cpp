#include "RuntimeTestFixture.h"

#include "Platform/JsonFileSettingsStore.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QProcess>

namespace corvane::test {
namespace {

// The terminal program, run and killed (SIGKILL) as a process while Telegram refuses its answer and then
// cannot be reached at all: the answer was on disk before its first try, so the next program of the bot
// sends it once Telegram answers, once, and does not report the request as not completed.
class KilledDuringAnOutageTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        JsonFileSettingsStore settings(env.settingsFile());
        const QJsonObject values =
            configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}});
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(settings.setValue(it.key(), it.value()));
    }

    // The chat's messages that are not the announcement of a fresh build.
    QStringList shown() const {
        QStringList texts;
        for (const auto& message : server.chatMessages(QString::number(configuredChat)))
            if (!message.text.startsWith("Corvane build "))
                texts << message.text;
        return texts;
    }
};

TEST_F(KilledDuringAnOutageTest, TheAnswerOfAKilledTerminalProgramReachesTheChatAfterTheNextStart) {
    const auto isAnswer = [](const FakeBotRequest& request) {
        return !request.json.value("text").toString().startsWith("Corvane build ");
    };
    // Telegram is failing for the answer (a 502), then cannot be reached at all.
    server.refuse({"sendMessage", isAnswer, 1}, FakeBotReply::telegramError(502, "Bad Gateway"));
    QProcess bridge;
    bridge.setStandardOutputFile(QProcess::nullDevice());
    bridge.setStandardErrorFile(QProcess::nullDevice());
    bridge.start(builtProgramPath("CorvaneCLI"), {});
    ASSERT_TRUE(bridge.waitForStarted());
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", owner));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& request : server.requests("sendMessage"))
                if (isAnswer(request))
                    return true;
            return false;
        },
        otherProcessWait));
    QString answer;
    for (const auto& request : server.requests("sendMessage"))
        if (isAnswer(request) && answer.isEmpty())
            answer = request.json.value("text").toString();
    server.goOffline();
    QTest::qWait(300); // the outage goes on; the program tries again meanwhile, in vain
    bridge.kill();
    ASSERT_TRUE(bridge.waitForFinished(otherProcessWait));
    EXPECT_TRUE(shown().isEmpty()) << "nothing reached the chat before the kill";

    ASSERT_TRUE(server.goOnline());
    JsonFileSettingsStore settings(env.settingsFile());
    auto restarted = std::make_unique<BridgeRuntimeModel>(settings);
    restarted->startBridge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contains(answer); }, otherProcessWait))
        << shown().join(" | ").toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates", int(server.requests("getUpdates").size()) + 2));
    EXPECT_EQ(shown().count(answer), 1) << shown().join(" | ").toStdString();
    for (const QString& text : shown())
        EXPECT_FALSE(text.contains("not completed")) << text.toStdString();
}

} // namespace
} // namespace corvane::test
