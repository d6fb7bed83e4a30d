/*
 * Sets up the provider and setting features over scripted services, so a test can steer them
 * through plain fields. The callbacks capture the fixture and read those fields when called, so a
 * value changed after construction still takes effect. In the other direction, lookups, probes and
 * control prompts are appended to lists that a test can inspect.
 */
#pragma once

#include "ChatCommandTestSupport.h"
#include "Commands/AgentSettingsFeature.h"
#include "Commands/ModelSelectionPanels.h"
#include "Commands/ProviderFeature.h"
#include "Commands/SetModelFeature.h"
#include "Commands/SetReasoningFeature.h"
#include "Commands/SetSandboxFeature.h"
#include "CustomProviders/CustomProviderStore.h"

#include <memory>

namespace corvane::test {

// The provider and setting features in their registration order, over a context whose services are
// scripted by the test: which agent programs exist, what the Claude CLI advertises, the last picker.
class FeatureTest : public ChatCommandTest {
protected:
    FeatureTest() {
        // The order matters, since the registry asks features in turn; a fixture derived from this
        // one adds its own feature after these.
        for (auto feature : std::initializer_list<std::shared_ptr<BridgeFeature>>{
                 std::make_shared<SetSandboxFeature>(), std::make_shared<ProviderFeature>(),
                 std::make_shared<SetModelFeature>(), std::make_shared<SetReasoningFeature>(),
                 std::make_shared<AgentSettingsFeature>()})
            registry.registerFeature(feature);
        auto& models = services->models;
        models.pickerMessage = [this](const QString&) {
            ModelPanel panel =
                modelPresetPanel(context.bridge.provider, context.bridge.modelProvider,
                                 modelSelectionOptions(context.bridge.modelProvider, configured),
                                 defaultModelID(context.bridge.modelProvider), configured);
            // Remembered so that the selection callback can turn a button's index back into the
            // model at that place in the panel shown last.
            shownModels = panel.modelIDs;
            return panel.message;
        };
        models.selection = [this](const QString&,
                                  qint64 index) -> std::optional<CommandServices::Models::Selection> {
            // Before a picker is shown the list is empty, so even index 0 gives no selection.
            if (index < 0 || index >= shownModels.size())
                return std::nullopt;
            // shownAgent lets a test pretend the picker was opened for an agent other than the
            // current one.
            return CommandServices::Models::Selection{shownAgent.value_or(context.bridge.provider),
                                                      shownModels[index]};
        };
        models.localModelCatalogMessage = [] { return localModelCatalogMessage({}); };
        services->projects.listMessage = [this](qint64) { return projectsPanel; };
        auto& agents = services->agents;
        agents.programFound = [this](AgentProvider agent) -> QCoro::Task<bool> {
            lookedUp.append(agent);
            co_return programsFound;
        };
        // Copies: GCC 12 moves from a member named in co_return.
        agents.claudeCapabilities = [this]() -> QCoro::Task<ClaudeCapabilities> {
            ClaudeCapabilities copy = capabilities;
            co_return copy;
        };
        agents.claudeVersion = [this]() -> QCoro::Task<QString> {
            QString copy = claudeVersion;
            co_return copy;
        };
        agents.probeCustomProvider = [this](QString name, QString) -> QCoro::Task<CustomProviderProbeResult> {
            probedNames.append(name);
            CustomProviderProbeResult copy = probeResult;
            co_return copy;
        };
        services->ask.executeProviderControlPrompt =
            [this](QString prompt, QString conversationID) -> QCoro::Task<BridgeSurfaceMessage> {
            // Prompt and chat id are joined to be checked as one text, so "hello" from chat-1
            // becomes "hello @chat-1".
            controlPrompts.append(prompt + QStringLiteral(" @") + conversationID);
            BridgeSurfaceMessage reply;
            reply.text = QStringLiteral("provider says hi");
            co_return reply;
        };
        context.conversationID = QStringLiteral("chat-1");
        context.services = services;
        context.stores.customProviderStore = &providers;
    }

    using ChatCommandTest::tap;
    // Takes a ready-made action and so skips the parsing of button data. The using-declaration
    // keeps the inherited overload visible, which this one would otherwise hide.
    std::optional<BridgeCommandOutput> tap(const CallbackAction& action) {
        auto result = awaitTask(registry.dispatchCallback(action, context));
        EXPECT_TRUE(result && result->has_value());
        return result && result->has_value() ? **result : std::optional<BridgeCommandOutput>();
    }

    static QStringList titles(const BridgeCommandOutput& output) { return buttons(output.message); }

    // The context borrows this store by address, so a test can swap in another by changing that
    // pointer.
    CustomProviderStore providers;
    QString configured;
    QStringList shownModels;
    std::optional<AgentProvider> shownAgent;
    BridgeSurfaceMessage projectsPanel;
    bool programsFound = true;
    QList<AgentProvider> lookedUp;
    ClaudeCapabilities capabilities;
    QString claudeVersion;
    QStringList probedNames;
    CustomProviderProbeResult probeResult;
    QStringList controlPrompts;
};

} // namespace corvane::test
