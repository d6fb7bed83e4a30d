/*
 * Checks the commands, buttons and typed replies that change reasoning effort, sandbox, model and
 * provider. The tests send slash text, tap callback data or answer a pending input, then compare
 * the output's text, toast, presentation and side effects. A choice shows up as a list of effects,
 * and list equality makes their order part of the check. Changes to the context and fixture fields
 * last until the test ends, so steps within one body build on each other.
 */
#include "FeatureTestSupport.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Effect = BridgeSideEffect;

class SettingFeaturesTest : public FeatureTest {};

TEST_F(SettingFeaturesTest, ReasoningIsReadLowerCasedAndOnlyForCodex) {
    struct Case {
        const char* command;
        QString text;
        QList<Effect> effects;
    };
    // HIGH becomes high in both answer and effect. Default and a padded dash both clear, seen as
    // an effect with an empty string, while turbo gives an error and no effect, so the setting
    // stays as it was.
    const Case cases[] = {
        {"/reasoning HIGH", "Codex reasoning effort set: high", {Effect::SetCodexReasoningEffort{"high"}}},
        {"/reasoning Default",
         "Codex reasoning effort cleared. Codex default will be used.",
         {Effect::SetCodexReasoningEffort{""}}},
        {"/reasoning  - ",
         "Codex reasoning effort cleared. Codex default will be used.",
         {Effect::SetCodexReasoningEffort{""}}},
        {"/reasoning turbo", "Reasoning effort must be one of: minimal, low, medium, high, xhigh", {}},
    };
    for (const auto& c : cases) {
        const auto output = send(c.command);
        EXPECT_EQ(output->message.text, c.text) << c.command;
        EXPECT_EQ(output->sideEffects, c.effects) << c.command;
    }

    // Two spaces count as unset: the picker reads default and the tick sits on Default.
    context.config.codexReasoningEffort = "  ";
    const auto picker = send("/reasoning");
    EXPECT_EQ(picker->message.text, "Choose Codex reasoning effort.\nCurrent: default");
    // mid(4) skips the first four buttons, so the comparison runs from xhigh to the end of the
    // keyboard.
    EXPECT_EQ(titles(*picker).mid(4), QStringList({"xhigh → reasoning:select:xhigh",
                                                   "✓ Default → reasoning:clear", "Close → ui:cancel"}));

    // Under Claude all three ways in are refused: a typed effort, the bare command, which then
    // shows no picker, and a button tap, which answers by toast.
    context.bridge.provider = AgentProvider::claude;
    const auto refused = send("/reasoning high");
    EXPECT_EQ(refused->message.text, "Reasoning effort is available only when the active provider is Codex.");
    EXPECT_TRUE(refused->sideEffects.isEmpty());
    EXPECT_FALSE(send("/reasoning")->message.keyboard);
    EXPECT_EQ(tap("reasoning:select:low")->callbackToast, "Codex only");
}

TEST_F(SettingFeaturesTest, SandboxIsSetWhateverTheAgent) {
    context.bridge.provider = AgentProvider::claude;
    const auto picker = send("/set_sandbox");
    EXPECT_EQ(picker->message.text, "Choose sandbox mode:");
    EXPECT_EQ(titles(*picker),
              QStringList({"read-only → sandbox:read-only", "workspace-write → sandbox:workspace-write",
                           "danger-full-access → sandbox:danger-full-access", "Close → ui:cancel"}));
    // The callback data carries the mode as text and the effect holds the enum value. With no
    // toast, the appended message is the confirmation.
    const auto tapped = tap("sandbox:danger-full-access");
    EXPECT_EQ(tapped->message.text, "Sandbox mode set: danger-full-access");
    EXPECT_EQ(tapped->sideEffects, QList<Effect>({Effect::SetSandbox{CodexSandboxMode::dangerFullAccess}}));
    EXPECT_EQ(tapped->presentation, Presentation::append);
    EXPECT_FALSE(tapped->callbackToast);
}

TEST_F(SettingFeaturesTest, ModelIsSetClearedOrTyped) {
    context.bridge.provider = AgentProvider::claude;
    context.bridge.modelProvider = ModelProvider::claude;
    auto output = send("/set_model gpt-5.5");
    EXPECT_EQ(output->message.text, "Model set: gpt-5.5");
    EXPECT_EQ(output->message.localizedText,
              (BridgeLocalizedText{"command.model.set", {"gpt-5.5"}, "Model set: gpt-5.5"}));
    EXPECT_EQ(send("/set_model  - ")->message.text, "Model cleared. Claude default model will be used.");

    // Has to run before the bare /set_model below. The button carries a position, not a model
    // name, so index 0 means nothing until a picker is shown; afterwards the same data gives
    // sonnet.
    EXPECT_EQ(tap("model:select:0")->callbackToast, "Model list expired.") << "no picker shown yet";
    const auto picker = send("/set_model");
    EXPECT_TRUE(picker->message.text.startsWith("Claude/Anthropic model presets for Claude agent:\n"));
    output = tap("model:select:0");
    EXPECT_EQ(output->sideEffects, QList<Effect>({Effect::SetModel{"sonnet"}}));
    EXPECT_EQ(output->callbackToast, "Model selected");

    // The shown agent now differs from the active provider, still Claude, so the pick must switch
    // agent too: index 1 gives SetProvider first, then SetModel with opus.
    shownAgent = AgentProvider::localLLM;
    output = tap("model:select:1");
    EXPECT_EQ(output->sideEffects,
              QList<Effect>({Effect::SetProvider{AgentProvider::localLLM}, Effect::SetModel{"opus"}}));
    EXPECT_EQ(output->message.text, "Local LLM model selected: opus");

    // Manual entry takes two steps: the tap yields a SetPendingInput effect, and the user's next
    // text is dispatched with that pending input, as reply does below.
    const auto manual = tap("model:manual");
    EXPECT_EQ(manual->message.text, "Send model id or alias (e.g. sonnet, opus). Send '-' to clear.");
    EXPECT_EQ(manual->sideEffects,
              QList<Effect>({Effect::SetPendingInput{PendingInput(PendingInput::SetModel{})}}));
    EXPECT_EQ(reply(PendingInput(PendingInput::SetModel{}), " my-model ")->sideEffects,
              QList<Effect>({Effect::SetModel{"my-model"}}));
    context.bridge.provider = AgentProvider::localLLM;
    // Three spaces trim to nothing, which clears the model as a dash does; the default named in
    // the answer follows the active provider.
    const auto blank = reply(PendingInput(PendingInput::SetModel{}), "   ");
    EXPECT_EQ(blank->message.text, "Model cleared. OpenAI Compatible default model will be used.");
    EXPECT_EQ(blank->sideEffects, QList<Effect>({Effect::SetModel{""}}));
    EXPECT_EQ(tap("model:clear")->message.text,
              "Model cleared. Select a local model before choosing a project.");
    // The dispatch completes but its inner optional must be empty, meaning no feature claimed
    // AskPrompt.
    const auto other =
        awaitTask(registry.dispatchPendingInput(PendingInput(PendingInput::AskPrompt{}), "x", context));
    EXPECT_FALSE(other->value().has_value()) << "another pending input is not this feature's";
}

TEST_F(SettingFeaturesTest, ProviderListAndSlashChoicesGoThroughTheBuiltInDefinitions) {
    auto list = send("/provider");
    EXPECT_EQ(list->message.text,
              "Providers:\nTap a provider to use it. Add or remove registered providers from this "
              "list.\n1. Codex\n   codex\n2. Claude\n   claude\n3. Antigravity\n   agy\n\nCurrent "
              "project: none");
    EXPECT_EQ(titles(*list).first(), "Codex → provider:custom:use:00000000-0000-0000-0000-000000000001");

    const QUuid claudeID = CustomProviderStore::builtInProviderID(AgentProvider::claude);
    const auto chosen = send("/provider claude");
    // Agent, model provider and definition ID move together; leaving one out would mix the old
    // choice with the new one.
    EXPECT_EQ(chosen->sideEffects, QList<Effect>({Effect::SetProvider{AgentProvider::claude},
                                                  Effect::SetModelProvider{ModelProvider::claude},
                                                  Effect::SetCustomProviderID{claudeID}}));
    EXPECT_EQ(chosen->message.text,
              "Provider selected: Claude\nNext: select a project, or send a prompt if the "
              "project is already selected.");

    // From here on program lookups fail. Codex needs its CLI, so the answer turns into setup help
    // and carries no effects.
    programsFound = false;
    const auto missing = send("/provider codex");
    EXPECT_TRUE(missing->message.text.startsWith(
        "Codex CLI is not available, so provider was not changed.\n\nSetup:"));
    EXPECT_TRUE(missing->sideEffects.isEmpty());
    EXPECT_EQ(missing->callbackToast, "CLI missing");

    // Still accepted with no program found, since it changes the model provider and leaves the
    // agent alone.
    const auto litellm = send("/provider litellm");
    EXPECT_EQ(litellm->sideEffects, QList<Effect>({Effect::SetModelProvider{ModelProvider::litellm}}));
}

TEST_F(SettingFeaturesTest, ProviderButtonsChooseTheAgent) {
    projectsPanel.text = "Projects:";
    const auto claude = tap("provider:select:claude");
    // The nullopt clears the definition ID, whereas /provider claude sets the built-in one.
    EXPECT_EQ(claude->sideEffects, QList<Effect>({Effect::SetProvider{AgentProvider::claude},
                                                  Effect::SetModelProvider{ModelProvider::claude},
                                                  Effect::SetCustomProviderID{std::nullopt}}));
    EXPECT_EQ(claude->message.text,
              "Agent selected: Claude\nProject selected: none\nSelect one from /projects.\nNext: "
              "select a project from /projects.\n\nProjects:");
    EXPECT_EQ(claude->presentation, Presentation::summarizeThenAppend);

    // Antigravity runs only through its definition: the answer and the selection agree.
    const auto antigravity = tap("provider:select:antigravity");
    EXPECT_EQ(antigravity->sideEffects.last(),
              Effect(Effect::SetCustomProviderID{
                  CustomProviderStore::builtInProviderID(AgentProvider::antigravity)}));
    EXPECT_TRUE(antigravity->message.text.startsWith("Provider selected: Antigravity\n"));

    // Drops lookups recorded by the taps above, so the emptiness check below speaks for the
    // refused tap alone.
    lookedUp.clear();
    const auto refused = tap(CallbackAction(CallbackAction::ProviderOllamaAgent{AgentProvider::antigravity}));
    EXPECT_EQ(refused->message.text, "Antigravity cannot drive Ollama.");
    EXPECT_TRUE(lookedUp.isEmpty()) << "no program is looked for";
    const auto ollama = tap("provider:ollama-agent:codex");
    EXPECT_EQ(ollama->message.text, "Provider: Ollama · Agent: Codex\n\nProjects:");
    EXPECT_EQ(ollama->callbackToast, "Agent: Codex");

    // The answer is the endpoint list, not a project summary, yet the effect that switches the
    // agent is already included.
    const auto local = tap("provider:select:local-llm");
    EXPECT_TRUE(local->message.text.startsWith("OpenAI-compatible endpoints:\n"));
    EXPECT_EQ(local->sideEffects.first(), Effect(Effect::SetProvider{AgentProvider::localLLM}));
}

} // namespace
} // namespace corvane::test
