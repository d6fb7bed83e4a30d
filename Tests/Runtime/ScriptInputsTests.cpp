/*
 * Checks how a script's question reaches a chat or the window and how one answer gets back to the
 * script. A question is registered under a key with a one-shot continuation; the tests answer by
 * typed text or by a button tap, then peek at their own copy of the continuation to see what the
 * script would receive. Typed text enters through the runtime's input, taps through its surface
 * actions, and both settle the same waiting questions. Message layout and option matching are also
 * tested directly, without a runtime.
 */
#include "RuntimeTestFixture.h"

#include "Process/InteractiveScriptRunner.h"
#include "Runtime/Input/SurfaceActions.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/ScriptRuns/ScriptInputBridge.h"
#include "Support/AwaitTask.h"

namespace corvane::test {
namespace {

InteractiveScriptRequest deployQuestion() {
    return {"r1",
            InteractiveScriptInputKind::select,
            "Deploy",
            "Where to?",
            std::nullopt,
            {{"dev", "Development", std::nullopt},
             {"stg", "Staging", std::nullopt},
             {"prod", "Production", std::nullopt}}};
}

// The options are held twice, as the ordered list in the request and as a lookup by id, and the
// entry has to be given both. Its continuation starts out unfulfilled.
PendingScriptChoiceInput choiceFor(const QString& chatID) {
    PendingScriptChoiceInput input{chatID, deployQuestion(), {}, {}};
    for (const auto& option : input.request.options)
        input.optionsByID.insert(option.id, option);
    return input;
}

class ScriptInputsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
    }

    // An empty result means there is nothing to send back, which is what a reply taken by a
    // waiting question gives.
    std::optional<BridgeSurfaceMessage> type(const QString& chatID, const QString& text) {
        return *awaitTask(submitInput(*runtime, chatID, text));
    }

    BridgeSurfaceActionOutcome tap(const QString& chatID, const QString& data) {
        SurfaceActions::Context context;
        context.sourceHostKey = "interaction:SOURCE";
        return awaitTask(runtime->surfaceActions().handle(data, runtime->loadBridgeConfig(), chatID, context))
            ->value();
    }

    // Members are destroyed in reverse order, so the runtime goes before the store it was made
    // with.
    InMemorySettingsStore settings{configured()};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(ScriptInputsTest, TypedRepliesAnswerTheScriptByNumberOrLabel) {
    auto& scripts = runtime->scriptInputs();
    PendingScriptChoiceInput choice = choiceFor("4242");
    // Copies of a continuation share their state, so this one shows the answer after the entry
    // itself has been handed over.
    const auto answer = choice.continuation;
    scripts.addChoice("k1", choice);

    // A command typed meanwhile is a command.
    EXPECT_TRUE(type("4242", "/help")->text.contains("/help"));
    // There are three options, so 7 is out of range, and it is no id or label either. The question
    // is repeated with its labels and stays open for another try.
    const auto unmatched = type("4242", "7");
    ASSERT_TRUE(unmatched);
    EXPECT_EQ(unmatched->text, "Deploy\n\nWhere to?\n\nSend one of: Development, Staging, Production");
    EXPECT_FALSE(answer.isFulfilled());

    // Places count from 1, so 2 picks `stg`; the script gets the id along with the label.
    EXPECT_FALSE(type("4242", "2"));
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"stg", "Staging"}));

    // A text question keeps the reply as typed: the blanks around the name reach the script, while
    // option matching ignores such blanks.
    PendingScriptTextInput text{
        "4242", {"r2", InteractiveScriptInputKind::text, "Name", "Your name?", {}, {}}, {}};
    const auto typed = text.continuation;
    scripts.addText("k2", text);
    EXPECT_FALSE(type("4242", "  Ada  "));
    EXPECT_EQ(*typed.peek(), InteractiveScriptResponse(InteractiveScriptText{"  Ada  "}));
}

TEST_F(ScriptInputsTest, ChoiceButtonAnswersOnceThenExpires) {
    PendingScriptChoiceInput choice = choiceFor("4242");
    const auto answer = choice.continuation;
    runtime->scriptInputs().addChoice("k1", choice);

    // Button data is `sir:`, the key the question was registered under, then the option id, so
    // this tap answers `k1` with `prod`.
    const auto first = tap("4242", "sir:k1:prod");
    ASSERT_TRUE(first.replacement);
    EXPECT_EQ(first.replacement->text, "Deploy\n\nWhere to?\n\nSelected: Production");
    EXPECT_EQ(first.replacementKey, "interaction:SOURCE");
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"prod", "Production"}));
    // The first tap used up the entry, so the same data finds nothing to answer and the script
    // gets no second response.
    EXPECT_EQ(tap("4242", "sir:k1:prod").replacement->text, "Input request expired.");

    // An option the question never offered answers nothing; the question keeps waiting.
    PendingScriptChoiceInput forged = choiceFor("4242");
    const auto forgedAnswer = forged.continuation;
    runtime->scriptInputs().addChoice("k2", forged);
    EXPECT_EQ(tap("4242", "sir:k2:nope").replacement->text, "Input request expired.");
    EXPECT_FALSE(forgedAnswer.isFulfilled());
    EXPECT_EQ(tap("4242", "sir:k2:dev").replacement->text, "Deploy\n\nWhere to?\n\nSelected: Development");
}

TEST_F(ScriptInputsTest, ANewerQuestionUnderTheSameKeyCancelsTheOlder) {
    auto& scripts = runtime->scriptInputs();
    PendingScriptTextInput first{"4242", {"a", InteractiveScriptInputKind::text, "A", "", {}, {}}, {}};
    PendingScriptTextInput second{"4242", {"b", InteractiveScriptInputKind::text, "B", "", {}, {}}, {}};
    scripts.addText("4242", first);
    // Taking over a key settles the entry it displaces; otherwise the older script would wait for
    // an answer that could no longer reach it.
    scripts.addText("4242", second);
    EXPECT_EQ(*first.continuation.peek(), InteractiveScriptResponse(InteractiveScriptCancel{}));
    EXPECT_FALSE(type("4242", "x"));
    EXPECT_EQ(*second.continuation.peek(), InteractiveScriptResponse(InteractiveScriptText{"x"}));
    // Withdrawing is only for the question still waiting.
    EXPECT_FALSE(scripts.cancelIfWaiting("4242", second.continuation));
}

TEST(ScriptQuestionMessages, ShowTheExampleAndTheOptionsAndEndWithCancel) {
    // The placeholder is two blanks rather than a missing value, and it has to count as no
    // example: the first case expects no `Example:` line.
    const InteractiveScriptRequest blank{"r", InteractiveScriptInputKind::text, "T", "M", QString("  "), {}};
    InteractiveScriptRequest example = blank;
    example.placeholder = "x";
    InteractiveScriptRequest listed = blank;
    listed.kind = InteractiveScriptInputKind::select;
    listed.options = {{"a", "A", QString("D")}, {"b", "B", {}}};
    const struct {
        InteractiveScriptRequest request;
        QString text;
    } cases[] = {
        {blank, "T\n\nM"},
        {example, "T\n\nM\n\nExample: x"},
        {listed, "T\n\nM\n\nOptions:\n- A: D\n- B"},
    };
    // The Cancel row is expected even for the message that lists options, since the options are
    // plain text there and have no buttons of their own.
    for (const auto& c : cases) {
        const auto message = ScriptInputBridge::textRequestMessage(c.request);
        EXPECT_EQ(message.text, c.text);
        ASSERT_TRUE(message.keyboard);
        EXPECT_EQ(message.keyboard->rows,
                  (BridgeSurfaceButtonRows{
                      {{"Cancel", "execution:cancel", BridgeSurfaceButton::Role::cancel, {}}}}));
    }
    // In an app script's button data the run id is the key, in upper case and without braces. The
    // options are buttons here, so the text leaves them out: two options, two rows, and the second
    // row carries `b`.
    const QUuid id = QUuid::createUuid();
    const auto app = ScriptInputBridge::appScriptChoiceMessage(listed, id);
    EXPECT_EQ(app.text, "T\n\nM");
    ASSERT_EQ(app.keyboard->rows.size(), 2) << "no Cancel row: the window stops the script itself";
    EXPECT_EQ(app.keyboard->rows[1][0].actionID, "sir:" + id.toString(QUuid::WithoutBraces).toUpper() + ":b");
}

TEST(ScriptInputMatching, ATypedReplyPicksByPlaceThenByIdOrLabel) {
    const QList<InteractiveScriptOption> options{{"a", "Alpha", {}}, {"b", "Beta", {}}};
    // Blanks around the reply and letter case do not matter, and `+2` reads as the number 2. `B`
    // matches by id, `BETA` by label.
    for (const QString reply : {"2", "+2", "  Beta ", "BETA", "B"})
        EXPECT_EQ(matchUserInputOption(reply, options), options[1]) << reply.toStdString();
    // With two options the places are 1 and 2, so 0, 3 and -1 fall outside, and an empty reply
    // must not match either.
    for (const QString reply : {"0", "3", "-1", "", "Gamma"})
        EXPECT_FALSE(matchUserInputOption(reply, options)) << reply.toStdString();
    // A place wins over an id that reads as the same number.
    const QList<InteractiveScriptOption> numbered{{"2", "Two", {}}, {"x", "Ex", {}}};
    EXPECT_EQ(matchUserInputOption("2", numbered), numbered[1]);
}

TEST(ScriptInputMatching, TheWindowsTypedAnswerPicksOptionByOptionIdOrLabel) {
    // The first option whose id or label is the text wins, even when a later option's id is that text.
    InteractiveScriptRequest request = deployQuestion();
    // `stg` is the first option's label, ignoring case, and also the second option's id, so list
    // order decides between them. `prod` is neither here and is passed on as text instead of being
    // refused.
    request.options = {{"dev", "Stg", {}}, {"stg", "Staging", {}}};
    const struct {
        QString text;
        InteractiveScriptResponse expected;
    } cases[] = {
        {"stg", InteractiveScriptChoice{"dev", "Stg"}},
        {"DEV", InteractiveScriptChoice{"dev", "Stg"}},
        {"staging", InteractiveScriptChoice{"stg", "Staging"}},
        {"prod", InteractiveScriptText{"prod"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ScriptInputs::appScriptResponse(request, test.text), test.expected)
            << test.text.toStdString();
}

TEST_F(ScriptInputsTest, AChoiceIsAnsweredOnlyFromTheConversationThatWasAsked) {
    PendingScriptChoiceInput choice = choiceFor("4242");
    const auto answer = choice.continuation;
    runtime->scriptInputs().addChoice("k1", choice);

    // A copied or forwarded keyboard in another chat answers nothing; the script keeps waiting.
    EXPECT_EQ(tap("777", "sir:k1:prod").replacement->text,
              "Not allowed: this request was asked in another conversation.");
    EXPECT_FALSE(answer.peek());
    // The window mirrors the configured chat and may answer.
    EXPECT_EQ(tap(Conversation::window().id(), "sir:k1:dev").replacement->text,
              "Deploy\n\nWhere to?\n\nSelected: Development");
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"dev", "Development"}));
}

TEST_F(ScriptInputsTest, AppScriptChoiceLeavesTheWindowsWaitingList) {
    auto& scripts = runtime->scriptInputs();
    // Each start gets its own id and its own runner, so two app scripts can run side by side
    // without mixing their output or questions.
    const QUuid id = scripts.startAppScriptRuntime("deploy.sh");
    const QUuid other = scripts.startAppScriptRuntime("lint.sh");
    ASSERT_NE(id, other);
    EXPECT_NE(scripts.appScriptRuntime(id)->runner.get(), scripts.appScriptRuntime(other)->runner.get());
    EXPECT_EQ(scripts.appScriptRuntime(id)->runner->directivePrefix(), "CORVANE_INPUT:");
    EXPECT_TRUE(scripts.appScriptRuntime(id)->outputLines.isEmpty());
    EXPECT_FALSE(scripts.appScriptRuntime(id)->pendingInput);
    ASSERT_EQ(scripts.appScriptExecutions().size(), 2);
    EXPECT_EQ(scripts.appScriptExecutions()[0].title, "deploy.sh");

    const auto answer = scripts.askAppScript(id, deployQuestion());
    ASSERT_EQ(scripts.appScriptInputTargets().size(), 1);
    const QString data = "sir:" + id.toString(QUuid::WithoutBraces).toUpper() + ":dev";
    EXPECT_EQ(tap(Conversation::window().id(), data).replacement->text,
              "Deploy\n\nWhere to?\n\nSelected: Development");
    EXPECT_TRUE(scripts.appScriptInputTargets().isEmpty());
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"dev", "Development"}));
    // Still running, no longer asking.
    EXPECT_EQ(tap(Conversation::window().id(), data).replacement->text, "Input request expired.");
}

TEST_F(ScriptInputsTest, CancelEndsOnlyThatChatsQuestions) {
    auto& scripts = runtime->scriptInputs();
    PendingScriptChoiceInput a = choiceFor("A");
    PendingScriptTextInput aText{"A", {"t", InteractiveScriptInputKind::text, "T", "M", {}, {}}, {}};
    PendingScriptChoiceInput b = choiceFor("B");
    // Chat A has a question of each kind and chat B has one, under three different keys, so the
    // cancel has to go by chat and cover choices and texts alike.
    scripts.addChoice("a", a);
    scripts.addText("a-text", aText);
    scripts.addChoice("b", b);
    scripts.cancelPendingScriptInputs("A");
    EXPECT_EQ(*a.continuation.peek(), InteractiveScriptResponse(InteractiveScriptCancel{}));
    EXPECT_EQ(*aText.continuation.peek(), InteractiveScriptResponse(InteractiveScriptCancel{}));
    EXPECT_FALSE(b.continuation.isFulfilled());
    EXPECT_FALSE(scripts.waitsForInput("A"));
    EXPECT_TRUE(scripts.waitsForInput("B"));
}

// The program's wind-up, which every quit goes through, leaves no script waiting for the teardown: every
// question of every chat and app script ends with `cancel`, and one asked afterwards is answered so at once.
TEST_F(ScriptInputsTest, TheWindUpEndsEveryQuestionAndAnswersALaterOneAtOnce) {
    auto& scripts = runtime->scriptInputs();
    PendingScriptChoiceInput a = choiceFor("A");
    PendingScriptTextInput bText{"B", {"t", InteractiveScriptInputKind::text, "T", "M", {}, {}}, {}};
    scripts.addChoice("a", a);
    scripts.addText("b-text", bText);
    const QUuid id = scripts.startAppScriptRuntime("Deploy");
    const auto app = scripts.askAppScript(id, deployQuestion());
    ASSERT_TRUE(awaitVoidTask(runtime->windUp()));
    const InteractiveScriptResponse cancel{InteractiveScriptCancel{}};
    for (const OneShot<InteractiveScriptResponse>& ended : {a.continuation, bText.continuation, app})
        EXPECT_EQ(ended.peek(), cancel);
    EXPECT_TRUE(scripts.appScriptInputTargets().isEmpty());
    // The key was not used before, so the immediate cancel comes from the finished wind-up and not
    // from a clash with an older entry.
    PendingScriptChoiceInput later = choiceFor("A");
    scripts.addChoice("later", later);
    EXPECT_EQ(later.continuation.peek(), cancel);
    EXPECT_EQ(scripts.askAppScript(id, deployQuestion()).peek(), cancel);
    EXPECT_FALSE(scripts.waitsForInput("A"));
}

} // namespace
} // namespace corvane::test

#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Questions/AppInputMode.h"
#include "Runtime/Questions/ProviderDecisions.h"

namespace corvane::test {
namespace {

TEST_F(ScriptInputsTest, ComposerNamesTheMostPressingQuestion) {
    const QString app = Conversation::window().id();
    auto mode = [&] {
        return appInputMode(app, runtime->scriptInputs(), runtime->providerDecisions(),
                            runtime->pendingInputs());
    };
    EXPECT_FALSE(mode());
    // This input stays set for the rest of the test and is outranked twice, first by the
    // provider's question and then by the script's choice.
    runtime->pendingInputs().set(app, PendingInput(PendingInput::SetModel{}));
    EXPECT_EQ(mode(), PendingInput(PendingInput::SetModel{}).appInputMode());

    // Not awaited, because no answer is given; the question must already be registered when the
    // call returns for the next check to see it.
    auto question = runtime->providerDecisions().requestDecision(
        {"Codex question", "Name?", {}, QString("name"), {}}, runtime->loadBridgeConfig(), app);
    EXPECT_EQ(mode(), BridgeAppInputMode(BridgeAppInputMode::Titled{"approvalText", "Codex question"}));
    runtime->scriptInputs().addChoice("k", choiceFor(app));
    EXPECT_EQ(mode(), BridgeAppInputMode(BridgeAppInputMode::Titled{"scriptChoice", "Deploy"}));
    runtime->providerDecisions().cancelPendingUserInputRequests(app);
}

} // namespace
} // namespace corvane::test
