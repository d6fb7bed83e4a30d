#include "RuntimeTestFixture.h"

#include "Process/InteractiveScriptRunner.h"
#include "Runtime/ScriptInputs.h"
#include "Runtime/SurfaceActions.h"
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

    std::optional<BridgeSurfaceMessage> type(const QString& chatID, const QString& text) {
        return *awaitTask(runtime->submitInput(chatID, text, runtime->loadBridgeConfig(), nullptr));
    }

    BridgeSurfaceActionOutcome tap(const QString& chatID, const QString& data) {
        SurfaceActions::Context context;
        context.sourceHostKey = "interaction:SOURCE";
        return awaitTask(runtime->surfaceActions().handle(data, runtime->loadBridgeConfig(), chatID, context))
            ->value();
    }

    InMemorySettingsStore settings{configured()};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(ScriptInputsTest, TypedRepliesAnswerTheScriptByNumberOrLabel) {
    auto& scripts = runtime->scriptInputs();
    PendingScriptChoiceInput choice = choiceFor("4242");
    const auto answer = choice.continuation;
    scripts.addChoice("k1", choice);

    // A command typed meanwhile is a command.
    EXPECT_TRUE(type("4242", "/help")->text.contains("/help"));
    const auto unmatched = type("4242", "7");
    ASSERT_TRUE(unmatched);
    EXPECT_EQ(unmatched->text, "Deploy\n\nWhere to?\n\nSend one of: Development, Staging, Production");
    EXPECT_FALSE(answer.isFulfilled());

    EXPECT_FALSE(type("4242", "2"));
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"stg", "Staging"}));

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

    const auto first = tap("4242", "sir:k1:prod");
    ASSERT_TRUE(first.replacement);
    EXPECT_EQ(first.replacement->text, "Deploy\n\nWhere to?\n\nSelected: Production");
    EXPECT_EQ(first.replacementKey, "interaction:SOURCE");
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"prod", "Production"}));
    EXPECT_EQ(tap("4242", "sir:k1:prod").replacement->text, "Input request expired.");

    // A forged option ends the question with a cancel rather than leaving the script waiting.
    PendingScriptChoiceInput forged = choiceFor("4242");
    const auto forgedAnswer = forged.continuation;
    runtime->scriptInputs().addChoice("k2", forged);
    EXPECT_EQ(tap("4242", "sir:k2:nope").replacement->text, "Input request expired.");
    EXPECT_EQ(*forgedAnswer.peek(), InteractiveScriptResponse(InteractiveScriptCancel{}));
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
    EXPECT_EQ(tap(BridgeRuntimeModel::appSurfaceChatID, "sir:k1:dev").replacement->text,
              "Deploy\n\nWhere to?\n\nSelected: Development");
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"dev", "Development"}));
}

TEST_F(ScriptInputsTest, AppScriptChoiceLeavesTheWindowsWaitingList) {
    auto& scripts = runtime->scriptInputs();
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
    EXPECT_EQ(tap(BridgeRuntimeModel::appSurfaceChatID, data).replacement->text,
              "Deploy\n\nWhere to?\n\nSelected: Development");
    EXPECT_TRUE(scripts.appScriptInputTargets().isEmpty());
    EXPECT_EQ(*answer.peek(), InteractiveScriptResponse(InteractiveScriptChoice{"dev", "Development"}));
    // Still running, no longer asking.
    EXPECT_EQ(tap(BridgeRuntimeModel::appSurfaceChatID, data).replacement->text, "Input request expired.");
}

TEST_F(ScriptInputsTest, CancelEndsOnlyThatChatsQuestions) {
    auto& scripts = runtime->scriptInputs();
    PendingScriptChoiceInput a = choiceFor("A");
    PendingScriptTextInput aText{"A", {"t", InteractiveScriptInputKind::text, "T", "M", {}, {}}, {}};
    PendingScriptChoiceInput b = choiceFor("B");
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

} // namespace
} // namespace corvane::test

#include "Runtime/AppInputMode.h"
#include "Runtime/PendingInputs.h"
#include "Runtime/ProviderDecisions.h"

namespace corvane::test {
namespace {

TEST_F(ScriptInputsTest, ComposerNamesTheMostPressingQuestion) {
    const QString app = BridgeRuntimeModel::appSurfaceChatID;
    auto mode = [&] {
        return appInputMode(app, runtime->scriptInputs(), runtime->providerDecisions(),
                            runtime->pendingInputs());
    };
    EXPECT_FALSE(mode());
    runtime->pendingInputs().set(app, PendingInput(PendingInput::SetModel{}));
    EXPECT_EQ(mode(), PendingInput(PendingInput::SetModel{}).appInputMode());

    auto question = runtime->providerDecisions().requestDecision(
        {"Codex question", "Name?", {}, QString("name"), {}}, runtime->loadBridgeConfig(), app);
    EXPECT_EQ(mode(), BridgeAppInputMode(BridgeAppInputMode::Titled{"approvalText", "Codex question"}));
    runtime->scriptInputs().addChoice("k", choiceFor(app));
    EXPECT_EQ(mode(), BridgeAppInputMode(BridgeAppInputMode::Titled{"scriptChoice", "Deploy"}));
    runtime->providerDecisions().cancelPendingUserInputRequests(app);
}

} // namespace
} // namespace corvane::test
