#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Commands/BridgeFeature.h"
#include "Commands/CommandRegistry.h"
#include "Commands/FeatureOutputs.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Support/AwaitTask.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A two-step panel: its button asks a question in place, and the typed answer brings new buttons.
class TwoStepFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override {
        return std::holds_alternative<CallbackAction::BuildDataCleanupRemove>(action.value);
    }
    QCoro::Task<CommandResult> handle(CallbackAction, const CommandContext&) override {
        co_return commandOutput(
            plainMessage("Which items?"),
            {BridgeSideEffect::SetPendingInput{PendingInput(PendingInput::CustomProviderAddName{})}},
            std::nullopt, BridgeCommandOutput::Presentation::edit);
    }
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext&) override {
        if (!std::holds_alternative<PendingInput::CustomProviderAddName>(pending.value))
            co_return std::optional<BridgeCommandOutput>();
        BridgeSurfaceMessage next = plainMessage("Planned: " + text);
        next.keyboard = BridgeSurfaceKeyboard{{{regularButton("Close", "ui:cancel")}}};
        co_return commandOutput(next, {}, std::nullopt, BridgeCommandOutput::Presentation::append);
    }
};

class QuestionEditTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->commandRegistry().registerFeature(std::make_shared<TwoStepFeature>(),
                                                   CommandRegistry::Order::first);
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(QuestionEditTest, AnswerTakesThePlaceOfTheQuestionItAnswers) {
    const QString chat = QString::number(configuredChat);
    BridgeSurfaceMessage panel = plainMessage("Plan");
    panel.keyboard = BridgeSurfaceKeyboard{{{regularButton("Start", "build-data:remove:d1")}}};
    ASSERT_TRUE(
        awaitTask(runtime->delivery().sendMessage(runtime->loadBridgeConfig().botToken, chat, panel)));
    const qint64 panelID = server.lastMessageID();

    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, "build-data:remove:d1", panelID));
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    EXPECT_EQ(server.requests("editMessageText")[0].json.value("text").toString(), "Which items?");
    ASSERT_TRUE(runtime->pendingInputs().host(chat));
    EXPECT_EQ(runtime->pendingInputs().host(chat)->telegramMessageID, panelID);

    server.clearRequests();
    QList<BridgeSurfaceEvent> events;
    QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) { events.append(event); });
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "a, b", owner));
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    const auto edit = server.requests("editMessageText")[0].json;
    EXPECT_EQ(edit.value("message_id").toInteger(), panelID);
    EXPECT_EQ(edit.value("text").toString(), "Planned: a, b");
    EXPECT_TRUE(edit.contains("reply_markup"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logContains(*runtime, "[edited] Planned: a, b"); }, otherProcessWait));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().presentation.replaceKey, "telegram:" + chat + ":" + QString::number(panelID));
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(sentTo(configuredChat).isEmpty()); // nothing new below the panel
}

} // namespace
} // namespace corvane::test
