/*
 * Checks the cancel command and the chat information report by calling the features directly,
 * without a registry. Cancelling must name the configured provider and request its side effects in
 * a fixed order. The report is built from a prepared Telegram message and a bridge configuration,
 * which shows how chat and sender compare with the settings.
 */
#include "Commands/CancelFeature.h"
#include "Commands/ChatInfoFeature.h"
#include "Support/AwaitTask.h"
#include "Telegram/TelegramWireTypes.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The sender's name is padded and the last name is blank, so the expected "Ada" shows that the
// parts are trimmed and an empty one leaves no trailing space.
TelegramMessage messageIn(const QString& chatType) {
    TelegramMessage message;
    message.messageID = 1;
    message.chat.id = -100200;
    message.chat.type = chatType;
    TelegramUser sender;
    sender.id = 77;
    sender.firstName = QStringLiteral(" Ada ");
    sender.lastName = QStringLiteral("  ");
    message.from = sender;
    return message;
}

TEST(CancelFeature, NamesTheAgentAndAsksForTheThreeEffectsInOrder) {
    CommandContext context;
    context.bridge.provider = AgentProvider::localLLM;
    const auto result = awaitTask(CancelFeature().handle(TelegramBridgeCommand::parse("/cancel"), context));
    ASSERT_TRUE(result && *result && **result);
    const BridgeCommandOutput& output = ***result;
    EXPECT_EQ(output.message.text, "OpenAI Compatible cancel signal sent.");
    // Stops the test on a wrong count, since the lines below index the list.
    ASSERT_EQ(output.sideEffects.size(), 3);
    EXPECT_TRUE(output.sideEffects[0].is<BridgeSideEffect::ClearPendingInput>());
    EXPECT_TRUE(output.sideEffects[1].is<BridgeSideEffect::CancelPendingApprovals>());
    EXPECT_TRUE(output.sideEffects[2].is<BridgeSideEffect::CancelExecutors>());
}

TEST(ChatInfoFeature, ReportsTheChatTheSenderAndHowTheyMatchTheSettings) {
    // With nothing configured the report says "no" for both settings and leaves out the match
    // lines, as there is nothing to compare.
    BridgeConfig unset;
    EXPECT_EQ(ChatInfoFeature::report(messageIn("private"), unset),
              "chat_id: -100200\nchat_type: private\nfrom_user_id: 77\nfrom_name: Ada\n"
              "configured_chat_id_set: no\nallowed_user_filter_set: no\n\nCopy chat_id value to Settings > "
              "Chat ID.");

    BridgeConfig configured;
    // The stored chat ID is text and may carry spaces; it must still match the numeric -100200.
    // The allowed user 78 differs from sender 77, which gives the "no".
    configured.chatID = "  -100200 ";
    configured.allowedUserID = 78;
    const QString group = ChatInfoFeature::report(messageIn("supergroup"), configured);
    EXPECT_TRUE(group.contains(
        "matches_configured_chat: yes\nallowed_user_filter_set: yes\nmatches_allowed_user: no\n"
        "\nGroup chat detected."));
    EXPECT_TRUE(group.contains("Workaround in group: mention @your_bot_username with the prompt."));

    // A stored allowed user that cannot be read admits nobody, and the report says why.
    BridgeConfig unreadable;
    // The filter must count as set here, even though no usable ID exists; reporting it as unset
    // would suggest that everyone is admitted.
    unreadable.allowedUserIDInvalid = true;
    EXPECT_TRUE(ChatInfoFeature::report(messageIn("private"), unreadable)
                    .contains("\nallowed_user_filter_set: yes (invalid: nobody is allowed)\n"
                              "matches_allowed_user: no\n"));
}

TEST(ChatInfoFeature, OutsideTelegramItExplainsItself) {
    CommandContext context;
    // On the app surface there is no Telegram chat to describe, so the handler must answer with an
    // explanation instead of a report.
    context.surface = BridgeCommandSurface::app;
    const auto result =
        awaitTask(ChatInfoFeature().handle(TelegramBridgeCommand::parse("/chat_info"), context));
    ASSERT_TRUE(result && *result && **result);
    EXPECT_EQ((**result)->message.text,
              "/chat_info is Telegram-only. Send it in the bot chat to inspect the real chat_id.");
}

} // namespace
} // namespace corvane::test
