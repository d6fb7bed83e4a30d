/*
 * Exercises the custom provider commands from start to finish: the two-step dialogue that asks for
 * a name and then a command, the probe that decides whether a provider can be run, and listing,
 * using and removing. Messages go through the registry to the feature, which works on the
 * fixture's provider store and its scripted probe. State between steps is carried by the test: the
 * pending input is handed in with each answer, and returned side effects are compared but not
 * applied to the context.
 */
#include "Commands/CustomProviderFeature.h"
#include "CustomProviders/CustomProviderStore.h"
#include "FeatureTestSupport.h"

namespace corvane::test {
namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Effect = BridgeSideEffect;

// Button data carries ids in upper case without braces, while QUuid prints lower case with braces
// by default.
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The preset is fixed at printArg even where a test's probe detects another, so a label such as
// "Prompt on stdin" has to come from detectedPreset.
CustomProviderProbeAttempt attempt(const QString& line, bool succeeded, const QString& summary) {
    return {CustomProviderPreset::printArg, line, succeeded, summary};
}

class CustomProviderFeatureTest : public FeatureTest {
protected:
    CustomProviderFeatureTest() { registry.registerFeature(std::make_shared<CustomProviderFeature>()); }

    std::optional<BridgeCommandOutput> answer(const PendingInput& pending, const QString& text) {
        return reply(pending, text);
    }

    // Writes straight to the store, so the scripted probe is not run and probedNames stays as it
    // was. Passing no preset gives a provider that is saved but not runnable.
    QUuid addMine(const QString& name, std::optional<CustomProviderPreset> preset) {
        CustomProviderProbeResult probe;
        probe.status = preset ? QStringLiteral("ok") : QStringLiteral("failed");
        probe.detectedPreset = preset;
        return (*awaitTask(providers.add(name, QStringLiteral("/opt/") + name, probe)))->id;
    }

    // Serves both as the state an answer is given in and as the state expected back when the name
    // has to be asked again.
    const PendingInput askedName{PendingInput::CustomProviderAddName{}};
};

TEST_F(CustomProviderFeatureTest, TheDialogueAsksANameThenACommandAndSavesAndSelectsAProbedProvider) {
    const auto asked = send("/custom_provider ADD");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->message.text, "Send custom provider name. Send /cancel or tap Cancel to stop.");
    EXPECT_EQ(titles(*asked), QStringList{"Cancel → ui:cancel"});
    EXPECT_EQ(asked->sideEffects, QList<BridgeSideEffect>{Effect::SetPendingInput{askedName}});

    const auto blank = answer(askedName, "   ");
    EXPECT_EQ(blank->message.text, "Provider name is empty. Send custom provider name.");
    EXPECT_EQ(blank->sideEffects, QList<BridgeSideEffect>{Effect::SetPendingInput{askedName}});

    // The name is trimmed before it is echoed, and the trimmed form travels inside the next
    // pending input, which is how the command step knows what it is saving.
    const auto named = answer(askedName, "  My Tool ");
    EXPECT_EQ(named->message.text,
              "Send CLI execution command for My Tool.\nExamples: gemini, npx @google/gemini-cli, "
              "codex --profile work\nThe whole message is saved as the command.");
    EXPECT_EQ(named->presentation, Presentation::summarizeThenAppend);
    const PendingInput askedCommand{PendingInput::CustomProviderAddCommand{"My Tool"}};
    EXPECT_EQ(named->sideEffects, QList<BridgeSideEffect>{Effect::SetPendingInput{askedCommand}});
    EXPECT_EQ(answer(askedCommand, " \n ")->message.text,
              "CLI command is empty. Send the command to launch My Tool.");

    probeResult.status = "ok";
    // Differs from the my-tool typed below, which shows that the probe's command is the one
    // reported after saving.
    probeResult.command = "my-tool --quiet";
    probeResult.detectedPreset = CustomProviderPreset::printStdin;
    probeResult.attempts = {attempt("my-tool --quiet", true, "PING_OK")};
    projectsPanel.text = "Projects:";
    const auto saved = answer(askedCommand, "my-tool");
    // A single entry also shows that the blank command above was turned down before any probe ran.
    EXPECT_EQ(probedNames, QStringList{"My Tool"});
    EXPECT_EQ(saved->message.text,
              "Provider saved: My Tool\nCommand: my-tool --quiet\nDetected: Prompt on stdin\n\n"
              "Provider selected: My Tool\nNext: select a project, or send a prompt if the "
              "project is already selected.\n\nProjects:");
    const auto mine = providers.provider(QStringLiteral("My Tool"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->lastProbe, probeResult);
    // Only the ends of the list are pinned: the question is closed first and the new provider is
    // selected last.
    EXPECT_EQ(saved->sideEffects.first(), Effect{Effect::ClearPendingInput{}});
    EXPECT_EQ(saved->sideEffects.last(), Effect{Effect::SetCustomProviderID{mine->id}});
}

TEST_F(CustomProviderFeatureTest, AFailedProbeStillSavesAndShowsTheFirstThreeFailures) {
    probeResult.status = "failed";
    // Of these five the second succeeded and is skipped, so the lines shown are the first, third
    // and fourth; the fifth is a fourth failure and falls beyond the limit.
    probeResult.attempts = {attempt("t '--prompt' 'x'", false, "unknown option"),
                            attempt("t", true, "PING_OK"), attempt("t 'x'", false, "exit 2"),
                            attempt("t -p", false, "no"), attempt("t -q", false, "not shown")};
    const auto saved = answer(PendingInput{PendingInput::CustomProviderAddCommand{"Quiet"}}, "t");
    EXPECT_TRUE(saved->message.text.startsWith(
        "Provider saved: Quiet\nCommand: t\nProbe failed. Saved provider, but it is not runnable until a "
        "preset is "
        "detected.\n- t '--prompt' 'x': unknown option\n- t 'x': exit 2\n- t -p: no\n"))
        << saved->message.text.toStdString();
    EXPECT_TRUE(saved->message.text.contains(". Quiet\n   command: t\n   preset: not detected"));
    // No SetCustomProviderID here: a provider without a detected preset is kept but not selected.
    EXPECT_EQ(saved->sideEffects, QList<BridgeSideEffect>{Effect::ClearPendingInput{}});

    // With nothing failed, the successful attempts are the summary.
    probeResult.attempts = {attempt("a", true, "one"), attempt("b", true, "two")};
    EXPECT_EQ(probeAttemptsSummary(probeResult), "- a: one\n- b: two");
    EXPECT_EQ(probeAttemptsSummary(std::nullopt), "Run the provider probe again after updating the command.");
}

TEST_F(CustomProviderFeatureTest, ABuiltInProvidersNameIsRefusedBeforeAnythingIsProbed) {
    // The name can arrive inline with the command or as an answer in the dialogue. The upper-cased
    // name shows that the comparison ignores case.
    for (const auto& refused :
         {send("/custom_provider add codex"),
          answer(askedName, CustomProviderStore::builtInProviderDefinitions().first().name.toUpper())}) {
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->message.text.endsWith(
            "belongs to a built-in provider. Send another custom provider name."))
            << refused->message.text.toStdString();
        EXPECT_EQ(refused->sideEffects, QList<BridgeSideEffect>{Effect::SetPendingInput{askedName}});
    }
    EXPECT_TRUE(probedNames.isEmpty());
}

TEST_F(CustomProviderFeatureTest, ListingUsingAndRemovingProviders) {
    const QUuid mine = addMine("Zed", CustomProviderPreset::printArg);
    const QUuid other = addMine("Alpha", std::nullopt);
    context.bridge.customProviderID = mine;

    const auto list = send("/custom_provider list");
    EXPECT_TRUE(list->message.text.startsWith("Providers:\n1. "));
    EXPECT_TRUE(list->message.text.contains("Zed selected\n   command: /opt/Zed\n   preset: printArg"));
    EXPECT_TRUE(list->message.text.endsWith("\n\nTap a provider to use it."));
    EXPECT_EQ(titles(*list).first(), "Add → provider:custom:add | Remove → provider:custom:remove-list");
    EXPECT_TRUE(titles(*list).contains("Zed * → provider:custom:use:" + uuidText(mine)));

    EXPECT_EQ(send("/custom_provider use")->message.text, "Provider not found: ");
    // Numbers typed by the user count from 1 while indexOf counts from 0. Looking the position up
    // keeps the test independent of how many built-in providers come before Alpha.
    const qsizetype alphaNumber = providers.providers().indexOf(*providers.provider(other)) + 1;
    EXPECT_TRUE(send("/custom_provider use " + QString::number(alphaNumber))
                    ->message.text.startsWith("Provider is not runnable: Alpha\nCommand: /opt/Alpha\n"));

    // Only the user's providers are offered for removal.
    const auto removal = tap("provider:custom:remove-list");
    EXPECT_EQ(removal->message.text, "Remove provider:\n1. Alpha\n   /opt/Alpha\n2. Zed\n   /opt/Zed");
    EXPECT_EQ(removal->callbackToast, "Remove provider");

    // Alpha is found despite the lower-case spelling, and as it is not the selected provider,
    // nothing has to change in the conversation.
    const auto removedOther = send("/custom_provider delete alpha");
    EXPECT_EQ(removedOther->message.text, "Provider removed: Alpha");
    EXPECT_TRUE(removedOther->sideEffects.isEmpty());
    const auto removedSelected = tap("provider:custom:remove:" + uuidText(mine));
    EXPECT_TRUE(removedSelected->message.text.startsWith("Provider removed: Zed\n1. "));
    EXPECT_EQ(removedSelected->callbackToast, "Removed");
    // Zed was the selected provider, so its removal also clears the selection; otherwise the chat
    // would keep pointing at an id the store no longer has.
    EXPECT_EQ(removedSelected->sideEffects,
              QList<BridgeSideEffect>{Effect::SetCustomProviderID{std::nullopt}});

    // Repeats the same tap, as a button left in an old message would.
    const auto stale = tap("provider:custom:remove:" + uuidText(mine));
    EXPECT_EQ(stale->message.text, "Provider not found.");
    EXPECT_EQ(stale->callbackToast, "Already removed");
    const auto empty = tap("provider:custom:remove-list");
    EXPECT_TRUE(empty->message.text.startsWith("No registered providers to remove.\n1. "));
    EXPECT_EQ(empty->callbackToast, "No providers");
}

TEST_F(CustomProviderFeatureTest, ABuiltInProviderIsNeverRemoved) {
    const auto builtIn = CustomProviderStore::builtInProviderDefinitions().first();
    context.bridge.customProviderID = builtIn.id;
    const auto before = providers.providers();
    for (const auto& refused : {send("/custom_provider remove " + builtIn.name),
                                tap("provider:custom:remove:" + uuidText(builtIn.id))}) {
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message.text, "Built-in providers cannot be removed: " + builtIn.name);
        EXPECT_TRUE(refused->sideEffects.isEmpty());
    }
    EXPECT_EQ(providers.providers(), before);
}

TEST_F(CustomProviderFeatureTest, AFailedWriteIsToldAlongsideTheChange) {
    // Loads an empty list but refuses each write, and the text of the refusal, "disk full", has to
    // reach the user at the end of the warning.
    CustomProviderStore failing(CustomProviderStore::Persistence{
        [] { return std::expected<QJsonArray, QString>(QJsonArray()); },
        [](const CustomProviderStore::Persistence::Change&) {
            return std::expected<void, QString>(std::unexpected(QStringLiteral("disk full")));
        }});
    context.stores.customProviderStore = &failing;
    const auto saved = answer(PendingInput{PendingInput::CustomProviderAddCommand{"Quiet"}}, "t");
    EXPECT_TRUE(saved->message.text.contains(
        "Warning: the provider list could not be saved, so this change will be lost: disk full"))
        << saved->message.text.toStdString();
}

} // namespace
} // namespace corvane::test
