/*
 * Checks how prompts reach the agent: typed with the ask command, sent later as the answer to a
 * pending input, or rerun by the retry button. Each route goes through the registry into a fake
 * `execute` that appends its arguments to `calls` and returns a fixed reply. Tests steer the
 * features through `context` and `lastAsk`, then compare the whole call list, so an extra run
 * fails as surely as a wrong argument.
 */
#include "Commands/AskFeature.h"
#include "Commands/CommandRegistry.h"
#include "Commands/RetryDangerFeature.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Telegram/TelegramWireTypes.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Prompts and the retry button over a scripted prompt run that records every call.
class AskAndRetryTest : public IsolatedTest {
protected:
    // Field order matters: the recorder and the expected lists both fill this struct by position,
    // in the parameter order of `execute`. The defaulted equality is what lets whole lists be
    // compared.
    struct Call {
        QString prompt;
        QString conversationID;
        std::optional<QString> replyContext;
        bool bypass;
        std::optional<BridgeSurfaceEvent::Origin> origin;
        bool autoApprove;
        bool operator==(const Call&) const = default;
    };

    AskAndRetryTest() {
        registry.registerFeature(std::make_shared<AskFeature>());
        registry.registerFeature(std::make_shared<RetryDangerFeature>());
        auto& ask = services->ask;
        ask.execute = [this](QString prompt, QString conversationID, std::optional<QString> replyContext,
                             bool bypass, std::optional<BridgeSurfaceEvent::Origin> origin,
                             bool autoApprove) -> QCoro::Task<BridgeSurfaceMessage> {
            calls.append({prompt, conversationID, replyContext, bypass, origin, autoApprove});
            BridgeSurfaceMessage reply;
            reply.text = QStringLiteral("agent reply");
            co_return reply;
        };
        // Looks only at whether the message quotes another one, and answers with a fixed word.
        // "quoted" in a recorded call thus proves that the context came from here.
        ask.telegramReplyContext = [](const TelegramMessage& message) -> std::optional<QString> {
            if (!message.replyToMessage)
                return std::nullopt;
            return QStringLiteral("quoted");
        };
        // Reads `lastAsk` when called, so a test can change the last prompt between two retries.
        ask.lastAskContext = [this](const QString&) { return lastAsk; };
        context.conversationID = QStringLiteral("chat-1");
        context.services = services;
    }

    // Requires a successful result but lets an empty output through, because declining an input is
    // a valid outcome that callers compare with `std::nullopt`.
    std::optional<BridgeCommandOutput> unwrap(QCoro::Task<CommandResult> task) {
        auto result = awaitTask(std::move(task));
        EXPECT_TRUE(result && *result);
        return result && *result ? **result : std::nullopt;
    }
    std::optional<BridgeCommandOutput> send(const TelegramBridgeCommand& command) {
        return unwrap(registry.dispatchCommand(command, context));
    }
    std::optional<BridgeCommandOutput> reply(const PendingInput& pending, const QString& text) {
        return unwrap(registry.dispatchPendingInput(pending, text, context));
    }
    std::optional<BridgeCommandOutput> retry() {
        return unwrap(
            registry.dispatchCallback(*CallbackAction::fromData("execution:retry-danger"), context));
    }

    // The side effect that makes the conversation's next text count as the prompt; exactly this
    // one effect is expected.
    static const inline QList<BridgeSideEffect> waitsForPrompt{
        BridgeSideEffect::SetPendingInput{PendingInput::AskPrompt{}}};

    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
    QList<Call> calls;
    std::optional<CommandServices::Ask::LastAsk> lastAsk;
};

TEST_F(AskAndRetryTest, AnEmptyPromptWaitsForTheTextAndTheReplyRunsTrimmed) {
    // A missing prompt and one made of whitespace must be handled alike: ask for the text and run
    // nothing.
    for (const auto& prompt : {std::optional<QString>(), std::optional<QString>(" \n ")}) {
        const auto asked = send(TelegramBridgeCommand::Ask{prompt});
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->message.text, "Send prompt text.\nSend /help to reset.");
        EXPECT_EQ(asked->sideEffects, waitsForPrompt);
    }
    // A blank answer must set the pending input again, otherwise the user's next message would no
    // longer be taken as the prompt.
    const auto blank = reply(PendingInput::AskPrompt{}, "  \n");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->message.text, "Prompt is empty. Send prompt text.");
    EXPECT_EQ(blank->sideEffects, waitsForPrompt);
    EXPECT_TRUE(calls.isEmpty());

    // An answer to the pending input is trimmed at both ends, so "  fix the build \n" runs as "fix
    // the build". No side effect may follow, as the dialogue is over.
    const auto ran = reply(PendingInput::AskPrompt{}, "  fix the build \n");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->message.text, "agent reply");
    EXPECT_TRUE(ran->sideEffects.isEmpty());
    EXPECT_EQ(calls, (QList<Call>{{"fix the build", "chat-1", std::nullopt, false, std::nullopt, false}}));

    // Another dialogue's answer is not a prompt.
    calls.clear();
    EXPECT_EQ(reply(PendingInput::ProjectAddPath{}, "/tmp/x"), std::nullopt);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(AskAndRetryTest, ATypedPromptRunsAsGivenWithTheTelegramReplyContext) {
    // Unlike the pending answer, text given with the command keeps its outer spaces. No inbound
    // message is set yet, so the reply context stays empty.
    EXPECT_EQ(send(TelegramBridgeCommand::Ask{QString(" keep spaces ")})->message.text, "agent reply");

    // An empty quoted message is enough, since the fake resolver checks only for its presence.
    auto inbound = std::make_shared<TelegramMessage>();
    inbound->replyToMessage = TelegramQuotedMessage{};
    context.inboundMessage = inbound;
    send(TelegramBridgeCommand::Ask{QString("explain")});

    EXPECT_EQ(calls, (QList<Call>{{" keep spaces ", "chat-1", std::nullopt, false, std::nullopt, false},
                                  {"explain", "chat-1", QString("quoted"), false, std::nullopt, false}}));
}

TEST_F(AskAndRetryTest, RetryRerunsOnlyABlockedPromptWithItsOwnReplyContext) {
    const auto nothing = retry();
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->callbackToast, "No recent prompt.");
    EXPECT_TRUE(nothing->message.text.isEmpty());

    // The last prompt ran through: the button under an older refusal must not bypass the sandbox for it.
    lastAsk = CommandServices::Ask::LastAsk{"rm -rf build", QString("earlier"), false};
    EXPECT_EQ(retry()->callbackToast, "No recent prompt.");
    EXPECT_TRUE(calls.isEmpty());

    // The same stored prompt now counts as blocked, which is the one change that lets the retry
    // run.
    lastAsk->blocked = true;
    // This message would resolve to "quoted". The expected "earlier" therefore shows that a retry
    // uses the context stored with the prompt, not that of the message at hand.
    auto inbound = std::make_shared<TelegramMessage>();
    inbound->replyToMessage = TelegramQuotedMessage{};
    context.inboundMessage = inbound;
    const auto retried = retry();
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->callbackToast, "Retrying with dangerous bypass...");
    EXPECT_EQ(retried->message.text, "agent reply");
    // A retry differs from an ordinary prompt in two recorded arguments: the bypass flag is true
    // and the origin is `automation`. Automatic approval stays off.
    EXPECT_EQ(calls, (QList<Call>{{"rm -rf build", "chat-1", QString("earlier"), true,
                                   BridgeSurfaceEvent::Origin::automation, false}}));
}

} // namespace
} // namespace corvane::test
