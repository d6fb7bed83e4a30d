#include "RuntimeTestFixture.h"

#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Delivery/MirroredButtonMessages.h"
#include "Support/Afterlife.h"
#include "Support/AwaitTask.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

namespace corvane::test {
namespace {

const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
const QString hostKey = "interaction:0A1B2C3D-0000-4000-8000-000000000001";

BridgeSurfaceKeyboard buttons() {
    return BridgeSurfaceKeyboard{{{BridgeSurfaceButton{.title = "Approve", .actionID = "ap:K:accept"}}}};
}

class MirroredButtonsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        // The chat's copy of the window's card, as the bridge posted it.
        const auto sent =
            awaitTask(runtime->telegramFrontAdapter().botAPI->sendMessage(token, chat, "Allow it?"));
        ASSERT_TRUE(sent && *sent && **sent);
        messageID = (**sent)->messageID;
        runtime->interactionHosts().recordTelegramMirrorMessage(chat, messageID, hostKey);
        server.clearRequests();
    }

    void sync(std::optional<BridgeSurfaceMessage> replacement, BridgeConfig config) {
        awaitTask([](BridgeRuntimeModel* runtime, BridgeSurfaceActionOutcome outcome,
                     BridgeConfig config) -> QCoro::Task<bool> {
            co_await runtime->mirroredButtonMessages().sync(outcome, config);
            co_return true;
        }(runtime.get(), {.replacement = std::move(replacement), .replacementKey = hostKey},
                                          std::move(config)));
    }

    BridgeConfig config() const { return runtime->loadBridgeConfig(); }

    InMemorySettingsStore settings{configured({{"telegram.chatID", chat}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    qint64 messageID = 0;
};

TEST_F(MirroredButtonsTest, TheChatsCopyFollowsTheWindowAndLosesItsButtonsWithThem) {
    sync(BridgeSurfaceMessage{.text = "Still waiting", .keyboard = buttons()}, config());
    ASSERT_EQ(server.requests("editMessageText").size(), 1);
    const auto edit = server.requests("editMessageText").first().json;
    EXPECT_EQ(edit.value("text").toString(), "Still waiting");
    EXPECT_EQ(edit.value("reply_markup").toObject().value("inline_keyboard").toArray().size(), 1);
    EXPECT_TRUE(runtime->interactionHosts().telegramMirrorMessage(hostKey));
    EXPECT_EQ(runtime->interactionHosts().buttonTitle(InteractionHosts::telegramKey(chat, messageID),
                                                      "ap:K:accept"),
              "Approve");

    // The same content again: Telegram refuses the unchanged edit, which is no failure.
    sync(BridgeSurfaceMessage{.text = "Still waiting", .keyboard = buttons()}, config());
    EXPECT_FALSE(logContains(*runtime, "Failed to sync mirrored Telegram button message"));

    // A long answer without buttons: cut, edited, and the mirror forgotten.
    sync(BridgeSurfaceMessage{.text = QString(5000, 'x')}, config());
    const auto last = server.requests("editMessageText").last().json;
    EXPECT_EQ(last.value("text").toString(), QString(3900, 'x') + "\n...(truncated)");
    EXPECT_FALSE(last.contains("reply_markup") && !last.value("reply_markup").toObject().isEmpty());
    EXPECT_FALSE(runtime->interactionHosts().telegramMirrorMessage(hostKey));
    EXPECT_TRUE(logContains(*runtime, "[edited] xxx"));

    server.clearRequests();
    sync(BridgeSurfaceMessage{.text = "later"}, config());
    EXPECT_TRUE(server.requests("editMessageText").isEmpty()) << "the forgotten mirror is left alone";
}

TEST_F(MirroredButtonsTest, NothingIsSentWithoutATokenAndABlankReplacementOnlyDropsTheMirror) {
    BridgeConfig noToken = config();
    noToken.botToken = " ";
    sync(BridgeSurfaceMessage{.text = "Done"}, noToken);
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
    EXPECT_TRUE(runtime->interactionHosts().telegramMirrorMessage(hostKey));

    sync(BridgeSurfaceMessage{.text = "  "}, config());
    EXPECT_TRUE(server.requests("editMessageText").isEmpty());
    EXPECT_FALSE(runtime->interactionHosts().telegramMirrorMessage(hostKey));
}

// The edit is answered after the runtime that asked for it is gone (its network outlives it here): the
// answer then touches nothing of the mirrors, their hosts or their log.
TEST_F(MirroredButtonsTest, AnEditAnsweredAfterItsOwnerIsGoneTouchesNothingOfIt) {
    QNetworkAccessManager network;
    TelegramBotAPI api(&network);
    ChatOutbox outbox(api);
    auto hosts = std::make_unique<Watched<InteractionHosts>>();
    auto log = std::make_unique<Watched<BridgeLog>>();
    auto mirrors = std::make_unique<Watched<MirroredButtonMessages>>(outbox, *hosts, *log);
    hosts->recordTelegramMirrorMessage(chat, messageID, hostKey);
    auto syncing = mirrors->sync(
        {.replacement = BridgeSurfaceMessage{.text = "Done"}, .replacementKey = hostKey}, config());
    mirrors.reset();
    hosts.reset();
    log.reset();
    EXPECT_TRUE(awaitVoidTask(std::move(syncing), std::chrono::milliseconds(otherProcessWait)));
    ASSERT_EQ(server.requests("editMessageText").size(), 1);
    EXPECT_EQ(server.requests("editMessageText").first().json.value("text").toString(), "Done");
    EXPECT_EQ(touchesAfterDestruction(), "");
}

} // namespace
} // namespace corvane::test
