/*
 * Drives the agent settings feature as a chat user would, by sending the command or tapping a
 * button's action string. Each test first sets what the feature reads, such as the bridge's
 * provider, the config, the CLI's capabilities or the next probe result, and then checks the
 * message, the buttons, the toast and the side effects. Changes to settings come back as side
 * effects, while the redrawn hub already shows the new value. The last test takes the store away
 * while a probe is suspended, so the order of its steps is its whole point.
 */
#include "FeatureTestSupport.h"
#include "Platform/OneShot.h"
#include "Support/Afterlife.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Effect = BridgeSideEffect;

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class AgentSettingsTest : public FeatureTest {};

TEST_F(AgentSettingsTest, AFreshHomeShowsTheCodexHub) {
    const auto hub = send("/agent_settings");
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->message.text,
              "Agent settings — Codex\nProvider: Codex\nModel: default\nReasoning: default\nSandbox: "
              "workspace-write");
    EXPECT_EQ(titles(*hub),
              QStringList({"Model: default → agent:open:model", "Reasoning: default → agent:open:reasoning",
                           "Sandbox: workspace-write → agent:open:sandbox", "Close → ui:cancel"}));
    EXPECT_EQ(hub->message.localizedText->key, "command.agent.hub.summary");
    // A button's text travels as a key, its arguments and a ready English form. The value
    // "default" is an argument, so a translation can place it where it likes.
    EXPECT_EQ(hub->message.keyboard->rows[0][0].localizedTitle,
              (BridgeLocalizedText{"command.agent.button.model", {"default"}, "Model: default"}));
    // The typed command posts a new message, whereas tapping back to the hub, as in the next test,
    // edits the one already there.
    EXPECT_EQ(hub->presentation, Presentation::append);
    EXPECT_TRUE(hub->sideEffects.isEmpty());
}

TEST_F(AgentSettingsTest, TheHubShowsWhatTheAgentAndItsCLIOffer) {
    context.bridge.provider = AgentProvider::claude;
    // A model of nothing but white space counts as unset and shows as "default".
    context.config.model = " \n ";
    // Only effort choices are set here, so the hub gains an Effort row but no permission row.
    capabilities.effortChoices = {"low", "high"};
    claudeVersion = "2.1.346";
    auto hub = send("/agent_settings");
    EXPECT_EQ(hub->message.text,
              "Agent settings — Claude · v2.1.346\nProvider: Claude\nModel: default\nEffort: default");
    EXPECT_EQ(titles(*hub).size(), 3) << "Model, Effort, Close";

    context.bridge.provider = AgentProvider::localLLM;
    hub = send("/agent_settings");
    EXPECT_EQ(hub->message.text,
              "Agent settings — OpenAI Compatible\nProvider: OpenAI Compatible\nModel: default");
    EXPECT_EQ(titles(*hub).size(), 2);

    // A selected provider definition adds its settings commands and the re-register row.
    context.bridge.provider = AgentProvider::codex;
    context.bridge.customProviderID = CustomProviderStore::builtInProviderID(AgentProvider::codex);
    hub = tap("agent:hub");
    EXPECT_EQ(hub->presentation, Presentation::edit);
    // Skips the model, reasoning and sandbox rows. The number in agent:run is a position in the
    // stored command list, starting at 0, and not a lasting id.
    EXPECT_EQ(titles(*hub).mid(3),
              QStringList({"Show Codex settings → agent:run:0", "Configure Codex model → agent:run:1",
                           "Configure Codex runtime → agent:run:2",
                           "Re-register commands → agent:refresh-commands", "Close → ui:cancel"}));
    EXPECT_TRUE(probedNames.isEmpty()) << "stored commands need no probe";
}

TEST_F(AgentSettingsTest, PickersApplyAndRedrawTheHub) {
    // The text shows the value as it is stored, but the choice is matched whatever its case, so
    // "high" gets the tick.
    context.config.codexReasoningEffort = "HIGH";
    auto picker = tap("agent:open:reasoning");
    EXPECT_EQ(picker->message.text, "Choose Codex reasoning effort.\nCurrent: HIGH");
    EXPECT_EQ(titles(*picker).mid(3),
              QStringList(
                  {"✓ high → agent:apply:reasoning:select:high", "xhigh → agent:apply:reasoning:select:xhigh",
                   "Default → agent:apply:reasoning:clear", "< Back → agent:hub", "Close → ui:cancel"}));

    context.config.sandbox = CodexSandboxMode::dangerFullAccess;
    picker = tap("agent:open:sandbox");
    EXPECT_EQ(titles(*picker)[2], "✓ danger-full-access → agent:apply:sandbox:danger-full-access");

    const auto applied = tap("agent:apply:reasoning:select:low");
    EXPECT_EQ(applied->sideEffects, QList<Effect>({Effect::SetCodexReasoningEffort{"low"}}));
    EXPECT_EQ(applied->callbackToast, "Reasoning: low");
    // The hub is redrawn with the new effort at once, beside the sandbox value that this tap did
    // not touch.
    EXPECT_TRUE(applied->message.text.contains("\nReasoning: low\nSandbox: danger-full-access"));

    // The model picker is the model panel with the hub's actions, back and close.
    picker = tap("agent:open:model");
    // The title counts from 1 and the action from 0, so select:1 below picks the second model.
    EXPECT_EQ(titles(*picker).first(), "1. GPT-5.5 → agent:apply:model:select:0");
    EXPECT_EQ(titles(*picker).mid(6), QStringList({"Default → agent:apply:model:clear | Manual input → "
                                                   "agent:apply:model:manual",
                                                   "< Back → agent:hub", "Close → ui:cancel"}));
    // The list on show belongs to Claude while the bridge is still on Codex. Picking from it must
    // therefore switch the provider too, and that effect comes before the model.
    shownAgent = AgentProvider::claude;
    const auto model = tap("agent:apply:model:select:1");
    EXPECT_EQ(model->sideEffects,
              QList<Effect>({Effect::SetProvider{AgentProvider::claude}, Effect::SetModel{"gpt-5.4"}}));
    EXPECT_TRUE(model->message.text.startsWith("Agent settings — Claude\n"));
    // A position past the end of the list is answered with a toast, as happens to a button that
    // has outlived its list.
    EXPECT_EQ(tap("agent:apply:model:select:9")->callbackToast, "Model list expired.");

    context.bridge.provider = AgentProvider::claude;
    EXPECT_EQ(tap("agent:open:reasoning")->callbackToast, "Codex only");
    // Typing a model by hand stores nothing yet. The one effect is a pending input, which marks
    // that a model name is awaited.
    const auto manual = tap("agent:apply:model:manual");
    EXPECT_EQ(manual->sideEffects,
              QList<Effect>({Effect::SetPendingInput{PendingInput(PendingInput::SetModel{})}}));
}

TEST_F(AgentSettingsTest, ClaudePickersStoreOnlyWhatTheCLIAdvertises) {
    // The fixture starts on Codex, so a Claude picker turns the tap down until the provider is
    // changed.
    EXPECT_EQ(tap("agent:open:claude-effort")->callbackToast, "Claude only");
    context.bridge.provider = AgentProvider::claude;
    // The effort choices stay unset, so the effort picker explains itself instead of opening with
    // an empty list.
    capabilities.permissionModeChoices =
        QStringList{"default", "acceptEdits", "a-mode-name-long-enough-to-overflow-telegram-callback-data"};
    EXPECT_EQ(tap("agent:open:claude-effort")->message.text,
              "The installed Claude CLI does not advertise --effort support.");

    // The stored spelling differs in case from the CLI's, yet its row still gets the tick, shown
    // in the CLI's spelling.
    context.config.claudePermissionMode = "AcceptEdits";
    const auto picker = tap("agent:open:claude-permission");
    EXPECT_EQ(picker->message.text.toStdString(), "Choose Claude permission mode.\nCurrent: AcceptEdits");
    ASSERT_TRUE(picker->message.keyboard);
    const auto& rows = picker->message.keyboard->rows;
    EXPECT_EQ(rows[1][0].title, "✓ acceptEdits");
    // Telegram allows at most 64 bytes of callback data, counted in UTF-8 and not in characters.
    // Spelled out, the long mode would need 30 bytes of prefix and 58 of name, 88 in all.
    for (const auto& row : rows)
        EXPECT_LE(row[0].actionID.toUtf8().size(), 64) << row[0].actionID.toStdString();

    // The long choice travels as a short key and is stored as the CLI spells it.
    const auto longChoice = tap(rows[2][0].actionID);
    EXPECT_EQ(longChoice->sideEffects, QList<Effect>({Effect::SetClaudePermissionMode{
                                           "a-mode-name-long-enough-to-overflow-telegram-callback-data"}}));
    EXPECT_EQ(tap("agent:apply:permission:select:acceptEdits")->callbackToast, "Permission: acceptEdits");

    // An action string can name a value that no picker offered, so the choice is checked against
    // the CLI's list again when it is applied.
    const auto unknown = tap("agent:apply:permission:select:bypassEverything");
    EXPECT_TRUE(unknown->sideEffects.isEmpty()) << "a value the CLI does not list is never stored";
    EXPECT_EQ(unknown->callbackToast, "Not supported");

    const auto cleared = tap("agent:apply:permission:clear");
    // Clearing is stored as an empty mode, which the hub then shows as "default".
    EXPECT_EQ(cleared->sideEffects, QList<Effect>({Effect::SetClaudePermissionMode{""}}));
    EXPECT_EQ(cleared->callbackToast, "Permission cleared");
    EXPECT_TRUE(cleared->message.text.endsWith("\nPermission: default"));
}

TEST_F(AgentSettingsTest, SettingsCommandsRunAndReRegister) {
    context.bridge.provider = AgentProvider::antigravity;
    const auto ran = tap("agent:run:1");
    // Running a settings command hands its prompt to the provider. The fixture records the prompt
    // together with the chat it was meant for.
    EXPECT_EQ(controlPrompts,
              QStringList({"Present Antigravity configuration choices this provider can handle. Let "
                           "the user choose and handle the selected choice on the provider side. @chat-1"}));
    EXPECT_EQ(ran->callbackToast, "Configure Antigravity");
    EXPECT_EQ(ran->presentation, Presentation::summarizeThenAppend);
    // The provider has two commands here, at positions 0 and 1, so position 2 counts as expired.
    EXPECT_EQ(tap("agent:run:2")->message.text,
              "Agent settings command expired. Open /agent_settings again.");

    // A registered provider without recorded commands is probed once and falls back to two defaults.
    CustomProviderProbeResult registration;
    registration.detectedPreset = CustomProviderPreset::printStdin;
    // The two stars unwrap the awaited result and then what add returned. Neither is checked, so
    // the registration has to succeed.
    const CustomProviderDefinition mine = **awaitTask(providers.add("Mine", "mine-cli", registration));
    context.bridge.customProviderID = mine.id;
    probeResult.command = "mine-cli --fast";
    const auto hub = send("/agent_settings");
    EXPECT_EQ(probedNames, QStringList({"Mine"}));
    EXPECT_EQ(titles(*hub).mid(1),
              QStringList({"Show Mine settings → agent:run:0", "Configure Mine → agent:run:1",
                           "Re-register commands → agent:refresh-commands", "Close → ui:cancel"}));
    EXPECT_EQ(providers.provider(mine.id)->command, "mine-cli --fast") << "the probe is recorded";

    // The next probe reports settings commands of its own. The refresh has to probe again to find
    // them, although opening the hub has just done so.
    probeResult.adapterSpec = CustomProviderAdapterSpec{};
    probeResult.adapterSpec->settingsCommands = {{"a", "A", "do a"}, {"b", "B", "do b"}};
    const auto refreshed = tap("agent:refresh-commands");
    EXPECT_EQ(refreshed->message.text,
              "Agent settings — Mine\nProvider: Provider (mine-cli --fast)\nCommands: 2\n\n"
              "Select a stored command to run it.");
    EXPECT_EQ(refreshed->callbackToast, "Re-registered");
}

// The probe runs for seconds, and the runtime with its store may go meanwhile: the refresh then ends
// with the commands it had, writing nothing into the store that is gone.
TEST_F(AgentSettingsTest, ARefreshWhoseStoreGoesDuringTheProbeEndsWithWhatItHad) {
    // Held by pointer so that the test can destroy it midway. The wrapper notes any use after
    // that, which the last check reads.
    auto store = std::make_unique<Watched<CustomProviderStore>>();
    CustomProviderProbeResult registration;
    registration.detectedPreset = CustomProviderPreset::printStdin;
    const CustomProviderDefinition mine = **awaitTask(store->add("Mine", "mine-cli", registration));
    context.stores.customProviderStore = store.get();
    context.bridge.customProviderID = mine.id;
    // The lambda below keeps a copy, and fulfilling this one wakes it, so the copies share one
    // state.
    const OneShot<bool> probed;
    services->agents.probeCustomProvider = [this, probed](QString name,
                                                          QString) -> QCoro::Task<CustomProviderProbeResult> {
        // Noted before the coroutine suspends, which lets the test see that the probe has begun.
        probedNames.append(name);
        co_await probed;
        CustomProviderProbeResult found;
        found.command = "mine-cli --fast";
        co_return found;
    };
    // Dispatched by hand because the unfinished task must stay in the test's hands. A QCoro task
    // runs at once up to its first suspension, so the probe is already waiting when this returns.
    auto refreshing = registry.dispatchCallback(*CallbackAction::fromData("agent:refresh-commands"), context);
    ASSERT_EQ(probedNames, QStringList({"Mine"}));
    // The store has to go before the probe is released. The other way round, the refresh could
    // finish while the store still existed and the test would show nothing.
    store.reset();
    probed.fulfil(true);
    const auto refreshed = awaitTask(std::move(refreshing));
    ASSERT_TRUE(refreshed && *refreshed && **refreshed);
    // The command is still "mine-cli", as registered, and not the "mine-cli --fast" that the probe
    // found.
    EXPECT_EQ((**refreshed)->message.text.section('\n', 0, 2),
              "Agent settings — Mine\nProvider: Provider (mine-cli)\nCommands: 2");
    EXPECT_EQ(touchesAfterDestruction(), "");
}

} // namespace
} // namespace corvane::test
