/*
 * Checks when a chat is offered a Codex update and what the offer says, with no real update check
 * and no real message. The fixture hands CodexUpdateOffer three hooks that work on the fixture's
 * own fields: the update to report, the clock, and the send with its optional failure. Tests
 * change these fields between calls of offerIn, then compare the number of checks with the
 * messages handed to the send hook.
 */
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/TelegramFront/CodexUpdateOffer.h"
#include "Support/AwaitTask.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class CodexUpdateOfferTest : public ::testing::Test {
protected:
    CodexUpdateOfferTest() {
        // The hooks capture the fixture itself, so a change to finding, now or failSend takes
        // effect at the next offer.
        CodexUpdateOffer::Hooks hooks;
        hooks.availableUpdate = [this]() -> QCoro::Task<std::optional<CodexUpdateFinding>> {
            ++checks;
            co_return finding;
        };
        hooks.send = [this](QString, QString chatID,
                            BridgeSurfaceMessage message) -> QCoro::Task<std::expected<void, QString>> {
            // Recorded before the failure is decided, so the list counts attempts to send, not
            // deliveries.
            sent.append({chatID, message});
            if (failSend)
                co_return std::unexpected(QStringLiteral("chat not found"));
            co_return std::expected<void, QString>();
        };
        hooks.now = [this] { return now; };
        offer = std::make_unique<CodexUpdateOffer>(log, std::move(hooks));
    }
    // Waits for the offer to finish, so a test can read the counters right after the call.
    void offerIn(const QString& chatID) { awaitVoidTask(offer->offer("token", chatID)); }

    BridgeLog log;
    std::unique_ptr<CodexUpdateOffer> offer;
    std::optional<CodexUpdateFinding> finding = CodexUpdateFinding{CodexUpdateMethod::npm, "0.1.0 -> 0.2.0"};
    // A fixed start: time passes only when a test moves it on.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());
    bool failSend = false;
    int checks = 0;
    QList<std::pair<QString, BridgeSurfaceMessage>> sent;
};

TEST_F(CodexUpdateOfferTest, OnlyAnAskCodexAnsweredQualifies) {
    // Both conditions hold here: a plain prompt, and Codex as the one that answered. Each case
    // below changes just one of them.
    EXPECT_TRUE(CodexUpdateOffer::isCodexAskForUpdateOffer(TelegramBridgeCommand::parse("fix the build"),
                                                           AgentProvider::codex));
    EXPECT_FALSE(CodexUpdateOffer::isCodexAskForUpdateOffer(TelegramBridgeCommand::parse("fix the build"),
                                                            AgentProvider::claude));
    // A registered CLI's answer, or the bridge's own.
    EXPECT_FALSE(CodexUpdateOffer::isCodexAskForUpdateOffer(TelegramBridgeCommand::parse("fix the build"),
                                                            std::nullopt));
    EXPECT_FALSE(CodexUpdateOffer::isCodexAskForUpdateOffer(TelegramBridgeCommand::parse("/status"),
                                                            AgentProvider::codex));
}

TEST_F(CodexUpdateOfferTest, TheOfferNamesItsSourceAndCarriesItsButtons) {
    offerIn("42");
    ASSERT_EQ(sent.size(), 1);
    const BridgeSurfaceMessage& message = sent.first().second;
    EXPECT_EQ(message.text,
              "Codex CLI update is available.\nsource: npm\n0.1.0 -> 0.2.0\n\nDo you want to update now?");
    ASSERT_TRUE(message.keyboard);
    ASSERT_EQ(message.keyboard->rows.size(), 2);
    EXPECT_EQ(message.keyboard->rows[0][0].title, "Update now (npm)");
    // The action id ends in the update method, npm here and brew below, so a tap carries which way
    // to update.
    EXPECT_EQ(message.keyboard->rows[0][0].actionID, "codex:update:run:npm");
    EXPECT_EQ(message.keyboard->rows[0][1].actionID, "codex:update:skip");
    EXPECT_EQ(message.keyboard->rows[1][0].actionID, "ui:cancel");

    const auto brew = CodexUpdateOffer::offerMessage({CodexUpdateMethod::brew, "x"});
    EXPECT_EQ(brew.keyboard->rows[0][0].title, "Update now (Homebrew)");
    EXPECT_EQ(brew.keyboard->rows[0][0].actionID, "codex:update:run:brew");
}

TEST_F(CodexUpdateOfferTest, ADeliveredOfferQuietsTheChatForHalfAnHour) {
    offerIn("42");
    // Ten minutes after the delivery the chat is still quiet. The second call returns before the
    // check, so the counter stays at 1.
    now = now.addSecs(10 * 60);
    offerIn("42");
    EXPECT_EQ(checks, 1) << "no check within the half hour";
    offerIn("7");
    EXPECT_EQ(sent.size(), 2) << "other chats keep their own time";
    // 10 + 21 = 31 minutes since chat 42 got its offer, just past the half hour. The checks are
    // then chat 42's first, chat 7's, and this one: 3.
    now = now.addSecs(21 * 60);
    offerIn("42");
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(sent.size(), 3);
}

TEST_F(CodexUpdateOfferTest, NoUpdateOrAFailedSendRecordsNothing) {
    finding.reset();
    offerIn("42");
    EXPECT_TRUE(sent.isEmpty());

    finding = CodexUpdateFinding{CodexUpdateMethod::brew, "new"};
    failSend = true;
    offerIn("42");
    ASSERT_FALSE(log.entries().isEmpty());
    EXPECT_EQ(log.entries().last().text, "Failed to send Codex update offer: chat not found");
    failSend = false;
    // No time has passed since the failed try, so this call sends only because a failure does not
    // start the quiet time. The list then holds two entries: the failed attempt and this one.
    offerIn("42");
    EXPECT_EQ(sent.size(), 2) << "the next eligible message offers again";
}

} // namespace
} // namespace corvane::test
