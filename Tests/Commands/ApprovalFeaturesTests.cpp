/*
 * Checks two button-driven features, approval answers and provider progress choices, by sending
 * callback data through a command registry. The fixture swaps the service functions for scripted
 * ones that capture it by reference, so a test sets `answer` or `progress`, calls `tap`, and then
 * compares the returned output with what the fakes wrote into `asked` and `ran`. Because the fakes
 * read those fields at call time, the script can change between two taps of the same button.
 */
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
                                                                const QString& key, const QString& option,
                                                                const std::optional<QString>& tapped) {
            // Folds the four arguments into one string so a single comparison covers them, with
            // "-" for a missing tapped key. Data "ap:K:y" tapped in conversation 4242 under
            // "telegram:4242:7" gives "4242/K/y@telegram:4242:7".
            asked = conversation + "/" + key + "/" + option + "@" + tapped.value_or("-");
            return answer;
        };
        // Ignores its arguments and hands back the scripted value; `progress` starts empty, which
        // the feature treats as an expired request.
        services->interactions.consumeProviderProgressInput = [this](const QString&, const QString&) {
            return progress;
        };
        services->ask.execute = [this](QString prompt, QString conversation, std::optional<QString> context,
                                       bool, std::optional<BridgeSurfaceEvent::Origin> origin,
                                       bool) -> QCoro::Task<BridgeSurfaceMessage> {
            // The app origin leaves a visible mark in the record, so the comparison also proves
            // which origin was passed; the two flags are not recorded.
            ran = prompt + " @" + conversation + " re " + context.value_or("-") +
                  (origin == BridgeSurfaceEvent::Origin::app ? " (app)" : "");
            BridgeSurfaceMessage reply;
            reply.text = "ran it";
            co_return reply;
        };
        context.conversationID = "4242";
        context.services = services;
    }

    // Unwraps three layers: the awaited outcome, the command result inside it, and the optional
    // output. A feature that declines the data therefore fails the expectation here.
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

// The question shows its own end wherever it is shown: a tap, answering or not, only hears what it did.
TEST_F(ApprovalFeaturesTest, AnApprovalTapLeavesTheTappedMessageAndSaysWhatItDid) {
    using Status = Answer::Status;
    // `ended` appears twice because the option title decides the toast: with a title the answer is
    // named, without one the question is reported as closed.
    const std::pair<Answer, QString> cases[] = {
        {{Status::resolved, "Approve once"}, "Submitted: Approve once"},
        {{Status::ended, "Approve once"}, "Already answered: Approve once"},
        {{Status::ended, {}}, "Already closed: this question has ended."},
        {{Status::expired, {}}, "Approval request expired."},
        {{Status::unknownOption, {}}, "Unknown action."},
        {{Status::notAllowed, {}}, "Not allowed: this request was asked in another conversation."},
        {{Status::notItsMessage, {}}, "Not allowed: this button is not this message's own."},
    };
    // Must be set before the taps, since the dispatch reads it from the context and the resolver
    // has to receive it unchanged.
    context.tappedHostKey = "telegram:4242:7";
    for (const auto& [given, toast] : cases) {
        answer = given;
        const auto output = tap("ap:K:y");
        EXPECT_EQ(asked, "4242/K/y@telegram:4242:7");
        EXPECT_EQ(output.callbackToast, toast);
        EXPECT_EQ(output.presentation, Presentation::unchanged) << toast.toStdString();
        EXPECT_TRUE(output.message.text.isEmpty());
        EXPECT_TRUE(output.sideEffects.isEmpty());
    }
}

TEST_F(ApprovalFeaturesTest, ProgressChoiceStartsAPromptWithTheOfferAsContext) {
    // No offer is scripted yet, so the tap must edit in the expiry text and leave `ran` empty,
    // which shows that no prompt was started.
    const auto expired = tap("ppi:K:b");
    EXPECT_EQ(expired.message.text, "Input request expired.");
    EXPECT_EQ(expired.callbackToast, "Input request expired.");
    EXPECT_EQ(expired.presentation, Presentation::edit);
    EXPECT_TRUE(ran.isEmpty());

    progress = CommandServices::Interactions::ProgressAnswer{"Pick a plan: A or B?", "Plan B"};
    const auto chosen = tap("ppi:K:b");
    // The chosen option becomes the prompt and the offer's question becomes its reply context, so
    // the agent knows what "Plan B" answers.
    EXPECT_EQ(ran, "Plan B @4242 re Pick a plan: A or B? (app)");
    EXPECT_EQ(chosen.message.text, "ran it");
    EXPECT_EQ(chosen.callbackToast, "Submitted: Plan B");
    EXPECT_EQ(chosen.presentation, Presentation::summarizeThenAppend);
}

} // namespace
} // namespace corvane::test
