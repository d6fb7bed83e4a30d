#include "Commands/ApprovalResponseFeature.h"
#include "Commands/CommandRegistry.h"
#include "Commands/ProviderProgressInputResponseFeature.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

namespace corvane::test {
namespace {

using Answer = CommandServices::Interactions::ApprovalAnswer;
using Presentation = BridgeCommandOutput::Presentation;

class ApprovalFeaturesTest : public IsolatedTest {
protected:
    ApprovalFeaturesTest() {
        registry.registerFeature(std::make_shared<ApprovalResponseFeature>());
        registry.registerFeature(std::make_shared<ProviderProgressInputResponseFeature>());
        services->interactions.resolveUserInputRequest = [this](const QString& conversation,
                                                                const QString& key, const QString& option) {
            asked = conversation + "/" + key + "/" + option;
            return answer;
        };
        services->interactions.consumeProviderProgressInput = [this](const QString&, const QString&) {
            return progress;
        };
        services->ask.execute = [this](QString prompt, QString conversation, std::optional<QString> context,
                                       bool, std::optional<BridgeSurfaceEvent::Origin> origin,
                                       bool) -> QCoro::Task<BridgeSurfaceMessage> {
            ran = prompt + " @" + conversation + " re " + context.value_or("-") +
                  (origin == BridgeSurfaceEvent::Origin::app ? " (app)" : "");
            BridgeSurfaceMessage reply;
            reply.text = "ran it";
            co_return reply;
        };
        context.conversationID = "4242";
        context.services = services;
    }

    BridgeCommandOutput tap(const QString& data) {
        auto result = awaitTask(registry.dispatchCallback(*CallbackAction::fromData(data), context));
        EXPECT_TRUE(result && *result && **result);
        return ***result;
    }

    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
    Answer answer;
    std::optional<CommandServices::Interactions::ProgressAnswer> progress;
    QString asked;
    QString ran;
};

TEST_F(ApprovalFeaturesTest, ApprovalAnswerBecomesTheMessagesNewText) {
    BridgeSurfaceMessage question;
    question.text = "Q";
    question.keyboard = BridgeSurfaceKeyboard{{{BridgeSurfaceButton{"Yes", "ap:K:y"}}}};
    struct Case {
        Answer answer;
        QString text;
        QString toast;
        bool keepsButtons;
    };
    const Case cases[] = {
        {{Answer::Status::resolved, "Codex command approval", "run ls", "Approve once", {}},
         "Codex command approval\n\nrun ls\n\nSelected: Approve once",
         "Submitted: Approve once",
         false},
        {{Answer::Status::expired, {}, {}, {}, {}},
         "Approval request expired.",
         "Approval request expired.",
         false},
        {{Answer::Status::unknownOption, {}, {}, {}, question}, "Q", "Unknown action.", true},
        {{Answer::Status::notAllowed, {}, {}, {}, question},
         "Not allowed: this request was asked in another conversation.",
         "Not allowed: this request was asked in another conversation.",
         false},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        const auto output = tap("ap:K:y");
        EXPECT_EQ(asked, "4242/K/y");
        EXPECT_EQ(output.message.text, c.text);
        EXPECT_EQ(output.callbackToast, c.toast);
        EXPECT_EQ(output.message.keyboard.has_value(), c.keepsButtons) << c.text.toStdString();
        EXPECT_EQ(output.presentation, Presentation::edit);
        EXPECT_TRUE(output.sideEffects.isEmpty());
    }
}

TEST_F(ApprovalFeaturesTest, ProgressChoiceStartsAPromptWithTheOfferAsContext) {
    const auto expired = tap("ppi:K:b");
    EXPECT_EQ(expired.message.text, "Input request expired.");
    EXPECT_EQ(expired.callbackToast, "Input request expired.");
    EXPECT_EQ(expired.presentation, Presentation::edit);
    EXPECT_TRUE(ran.isEmpty());

    progress = CommandServices::Interactions::ProgressAnswer{"Pick a plan: A or B?", "Plan B"};
    const auto chosen = tap("ppi:K:b");
    EXPECT_EQ(ran, "Plan B @4242 re Pick a plan: A or B? (app)");
    EXPECT_EQ(chosen.message.text, "ran it");
    EXPECT_EQ(chosen.callbackToast, "Submitted: Plan B");
    EXPECT_EQ(chosen.presentation, Presentation::summarizeThenAppend);
}

} // namespace
} // namespace corvane::test
