/*
 * Checks what surface actions leave behind at their edges: the log panel of the app window, a
 * Telegram tap whose answer only appends, and the events that mirror chat answers for other
 * listeners. The first test calls the action handler directly. The other two start the bridge,
 * wait for its first getUpdates request and only then queue updates on the fake Bot API server.
 * Results are read from the server's recorded requests, the remembered button titles or the
 * emitted events, polling where the bridge works asynchronously.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Input/SurfaceActions.h"
#include "Support/AwaitTask.h"

#include <QRegularExpression>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class SurfaceActionFallbacksTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
    }

    // Declared ahead of runtime because members are destroyed in reverse order: the store must
    // outlive the runtime built over it.
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(SurfaceActionFallbacksTest, WindowLogPanelShowsAndClearsTheLog) {
    // The 500 extra characters push the entry past what the panel shows, so the refreshed text has
    // to end in the truncation mark.
    runtime->log().append(BridgeLogEntry::Kind::error, "boom " + QString(500, 'x'));
    auto handle = [&](const QString& data) {
        return awaitTask(runtime->surfaceActions().handle(data, runtime->loadBridgeConfig(),
                                                          Conversation::window().id(), {}))
            ->value();
    };
    const auto refreshed = handle("app:logs:refresh");
    ASSERT_TRUE(refreshed.replacement);
    EXPECT_FALSE(refreshed.replacementKey);
    EXPECT_TRUE(refreshed.replacement->text.contains("] ERROR\nboom "));
    EXPECT_TRUE(refreshed.replacement->text.endsWith("\n...(truncated)"));

    const auto cleared = handle("app:logs:clear");
    // Clearing is itself logged, so one entry remains rather than none.
    ASSERT_EQ(runtime->log().entries().size(), 1);
    EXPECT_EQ(runtime->log().entries()[0].text, "Bridge logs cleared from app.");
    // The time varies, so only its shape is matched. Both ends are anchored: a leftover of the
    // "boom" entry before or after the notice would fail the match.
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] SYSTEM\nBridge logs cleared from app\.$)")
                    .match(cleared.replacement->text)
                    .hasMatch())
        << cleared.replacement->text.toStdString();
    ASSERT_TRUE(cleared.replacement->keyboard);
    EXPECT_EQ(cleared.replacement->keyboard->rows[0][1].actionID, "app:logs:clear");
    EXPECT_EQ(cleared.replacement->keyboard->rows[0][1].role, BridgeSurfaceButton::Role::destructive);
}

TEST_F(SurfaceActionFallbacksTest, TapWithoutReplacementForgetsTheButtonTitles) {
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    const QString chat = QString::number(configuredChat);
    BridgeSurfaceMessage panel;
    panel.text = "Panel";
    panel.keyboard = BridgeSurfaceKeyboard{{{BridgeSurfaceButton{"Close", "ui:cancel"}}}};
    ASSERT_TRUE(
        awaitTask(runtime->delivery().sendMessage(runtime->loadBridgeConfig().botToken, chat, panel)));
    // Found by its text: the announcement of a fresh build may come after it.
    qint64 shown = 0;
    for (const FakeChatMessage& message : server.chatMessages(chat))
        if (message.text == "Panel")
            shown = message.messageID;
    ASSERT_NE(shown, 0);
    const QString key = InteractionHosts::telegramKey(chat, shown);
    // Guards the later wait: had the title never been remembered, its absence after the tap would
    // prove nothing.
    ASSERT_EQ(runtime->interactionHosts().buttonTitle(key, "ui:cancel"), "Close");

    // A tap whose answer only appends (and names no button of the message, so no choice is summarised):
    // the message stays, its titles go.
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "codex:update:skip", shown));
    // The answered callback does not show that the titles are gone yet, hence the polling that
    // follows.
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->interactionHosts().buttonTitle(key, "ui:cancel"); },
                                otherProcessWait));
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
}

TEST_F(SurfaceActionFallbacksTest, ChatAnswersAndTapOutcomesAreShownOnTheOtherFronts) {
    QList<BridgeSurfaceEvent> events;
    QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) { events.append(event); });
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    // One answer gives one event; its text is compared below with what the chat really received.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].origin, BridgeSurfaceEvent::Origin::telegram);
    EXPECT_EQ(events[0].kind, BridgeSurfaceEvent::Kind::generic);
    EXPECT_TRUE(events[0].presentation.isAppend());
    EXPECT_EQ(events[0].message.text, sentTo(configuredChat)[0].json.value("text").toString());

    // A tap's appended answer is published too; the tapped message's own key names the replacement.
    events.clear();
    // The tap needs the ID of a message already in the chat, so it is read once the /help answer
    // has arrived. With the events cleared, the next count covers the tap alone, while the count
    // of sent messages still includes /help and so reaches 2.
    const qint64 tapped = server.lastMessageID();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, "execution:cancel", tapped));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() == 2; }, otherProcessWait));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].message.text, "Cancel signal sent.");
}

} // namespace
} // namespace corvane::test
