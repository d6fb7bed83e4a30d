/*
 * Provides the settings commands offered for the provider in force and runs the one the user
 * picks. effectiveProviderDefinition decides whose commands apply, and providerSettingsCommands
 * turns that into a list, probing the CLI first if its policy asks for it. Buttons refer to a
 * command by its position, so showing and running both rely on providerSettingsCommands giving the
 * same order. A picked command is a prompt sent to the agent; no setting is changed here directly.
 */
#include "Commands/ProviderSettingsCommands.h"

#include "Commands/FeatureOutputs.h"
#include "CustomProviders/CustomProviderStore.h"

#include <QPointer>

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// A definition that was never probed and one whose probe left no adapter spec both give an empty
// list, which providerSettingsCommands takes as a reason to probe or to use the defaults.
QList<AgentSettingsCommandSpec> storedCommands(const CustomProviderDefinition& definition) {
    if (!definition.lastProbe || !definition.lastProbe->adapterSpec)
        return {};
    return definition.lastProbe->adapterSpec->settingsCommands;
}

// Generic commands for a definition without stored ones. They are built on each call from the
// current name and command, so a renamed definition shows its new name at once.
QList<AgentSettingsCommandSpec> defaultCustomSettingsCommands(const CustomProviderDefinition& definition) {
    const QString& name = definition.name;
    const QString& command = definition.command;
    return {
        {QStringLiteral("custom-status"), QStringLiteral("Show ") + name + QStringLiteral(" settings"),
         QStringLiteral("Show the settings and modes this CLI provider can manage: ") + name +
             QStringLiteral(". Command: ") + command +
             QStringLiteral(". Present user-selectable choices from the provider side.")},
        {QStringLiteral("custom-configure"), QStringLiteral("Configure ") + name,
         QStringLiteral("Present configuration choices this CLI provider can handle: ") + name +
             QStringLiteral(". Command: ") + command +
             QStringLiteral(". Let the user choose and handle the selected choice on the provider side.")}};
}

// The store comes first so that its copy of a built-in definition, with any probe result in it,
// wins over the plain built-in one. An id missing from the store still gets a second chance among
// the built-ins.
std::optional<CustomProviderDefinition> findDefinition(const CommandContext& context, const QUuid& id) {
    if (context.stores.customProviderStore)
        if (auto found = context.stores.customProviderStore->provider(id))
            return found;
    for (const auto& definition : CustomProviderStore::builtInProviderDefinitions())
        if (definition.id == id)
            return definition;
    return std::nullopt;
}

} // namespace

// The lists are function statics, built on the first call and kept until the program ends, so the
// returned reference stays valid. localLLM leaves the switch and gets the OpenAI-compatible list.
const QList<AgentSettingsCommandSpec>& builtInSettingsCommands(AgentProvider provider) {
    static const QList<AgentSettingsCommandSpec> codex{
        {QStringLiteral("codex-status"), QStringLiteral("Show Codex settings"),
         QStringLiteral(
             "Show the settings and modes this Codex CLI can manage for this session. Present "
             "user-selectable choices from the provider side; do not assume Corvane will pass model or "
             "runtime flags for you.")},
        {QStringLiteral("codex-model"), QStringLiteral("Configure Codex model"),
         QStringLiteral("Present the Codex model choices this provider can handle. Let the user choose from "
                        "provider-owned options; do not require Corvane to inject a model parameter.")},
        {QStringLiteral("codex-runtime"), QStringLiteral("Configure Codex runtime"),
         QStringLiteral(
             "Present the Codex runtime choices this provider can handle, such as reasoning, sandbox, "
             "approvals, and repository behavior. Let the user choose and handle the selected choice on "
             "the provider side.")}};
    static const QList<AgentSettingsCommandSpec> claude{
        {QStringLiteral("claude-status"), QStringLiteral("Show Claude settings"),
         QStringLiteral(
             "Show the settings and modes this Claude CLI can manage for this session. Present "
             "user-selectable choices from the provider side; do not assume Corvane will pass model or "
             "runtime flags for you.")},
        {QStringLiteral("claude-model"), QStringLiteral("Configure Claude model"),
         QStringLiteral("Present the Claude model choices this provider can handle. Let the user choose from "
                        "provider-owned options; do not require Corvane to inject a model parameter.")},
        {QStringLiteral("claude-permissions"), QStringLiteral("Configure Claude permissions"),
         QStringLiteral(
             "Present the Claude effort and permission choices this provider can handle. Let the user "
             "choose and handle the selected choice on the provider side.")}};
    static const QList<AgentSettingsCommandSpec> antigravity{
        {QStringLiteral("antigravity-status"), QStringLiteral("Show Antigravity settings"),
         QStringLiteral("Show the settings and modes this Antigravity provider can manage for this session. "
                        "Present user-selectable choices from the provider side.")},
        {QStringLiteral("antigravity-configure"), QStringLiteral("Configure Antigravity"),
         QStringLiteral(
             "Present Antigravity configuration choices this provider can handle. Let the user choose "
             "and handle the selected choice on the provider side.")}};
    static const QList<AgentSettingsCommandSpec> local{
        {QStringLiteral("openai-compatible-status"), QStringLiteral("Show OpenAI-compatible settings"),
         QStringLiteral(
             "Show the settings and modes this OpenAI-compatible provider can manage for this session. "
             "Present endpoint or model choices from the provider side when available.")},
        {QStringLiteral("openai-compatible-model"), QStringLiteral("Configure local model"),
         QStringLiteral(
             "Present local model choices this OpenAI-compatible provider can handle. Let the user "
             "choose and handle the selected choice on the provider side.")}};
    switch (provider) {
    case AgentProvider::codex:
        return codex;
    case AgentProvider::claude:
        return claude;
    case AgentProvider::antigravity:
        return antigravity;
    case AgentProvider::localLLM:
        break;
    }
    return local;
}

// A chosen definition wins over the agent. If its id is no longer in the store, the choice falls
// through to the agent's built-in definition for codex and claude, and to nullopt for antigravity
// and localLLM.
std::optional<CustomProviderDefinition> effectiveProviderDefinition(const CommandContext& context) {
    if (context.bridge.customProviderID && context.stores.customProviderStore)
        if (auto found = context.stores.customProviderStore->provider(*context.bridge.customProviderID))
            return found;
    switch (context.bridge.provider) {
    case AgentProvider::codex:
    case AgentProvider::claude:
        return findDefinition(context, CustomProviderStore::builtInProviderID(context.bridge.provider));
    case AgentProvider::antigravity:
    case AgentProvider::localLLM:
        break;
    }
    return std::nullopt;
}

// Without a definition the fixed list for the agent is returned before the policy is looked at, so
// even always cannot start a probe. With one, isCustom is true, also when it is the built-in
// definition of codex or claude.
QCoro::Task<SettingsCommandSet> providerSettingsCommands(const CommandContext& context,
                                                         SettingsCommandProbePolicy policy) {
    auto definition = effectiveProviderDefinition(context);
    if (!definition) {
        const QString title = displayName(context.bridge.provider);
        co_return SettingsCommandSet{title, title, builtInSettingsCommands(context.bridge.provider), false};
    }
    // With whenEmpty, three stored commands mean no probe and none means one. The policy never
    // avoids the wait altogether, at the price of showing what was stored earlier or the defaults.
    const bool probe =
        policy == SettingsCommandProbePolicy::always ||
        (policy == SettingsCommandProbePolicy::whenEmpty && storedCommands(*definition).isEmpty());
    if (probe) {
        // The probe runs for seconds; the runtime, and its store with it, may go meanwhile.
        const QPointer<CustomProviderStore> store = context.stores.customProviderStore;
        const CustomProviderProbeResult result =
            co_await context.services->agents.probeCustomProvider(definition->name, definition->command);
        // A definition removed meanwhile, or a probe that found no command, keeps what was there.
        if (store) {
            auto applying = store->applyProbe(definition->id, result);
            // The local definition is replaced as well as the stored one, because the commands,
            // name and label below are read from it and would otherwise show the state before the
            // probe.
            if (auto updated = co_await std::move(applying))
                definition = std::move(*updated);
        }
    }
    QList<AgentSettingsCommandSpec> commands = storedCommands(*definition);
    // The defaults are not written to the definition. A later call with whenEmpty finds it still
    // without commands and probes again.
    if (commands.isEmpty())
        commands = defaultCustomSettingsCommands(*definition);
    co_return SettingsCommandSet{definition->name,
                                 QStringLiteral("Provider (") + definition->command + QLatin1Char(')'),
                                 std::move(commands), true};
}

// Fetches the list without a probe, since a fresh probe could reorder or replace the commands and
// the index from the button would then point to a different one.
QCoro::Task<BridgeCommandOutput> runSettingsCommand(qint64 index, const CommandContext& context) {
    const SettingsCommandSet set =
        co_await providerSettingsCommands(context, SettingsCommandProbePolicy::never);
    // The index comes from a button that may be older than the current list. With two commands, 0
    // and 1 are accepted while -1 and 2 are answered as expired, before the list is accessed.
    if (index < 0 || index >= set.commands.size())
        co_return commandOutput(
            plainMessage(QStringLiteral("Agent settings command expired. Open /agent_settings again.")), {},
            QStringLiteral("Expired"), Presentation::edit);
    const AgentSettingsCommandSpec command = set.commands[index];
    BridgeSurfaceMessage reply =
        co_await context.services->ask.executeProviderControlPrompt(command.prompt, context.conversationID);
    co_return commandOutput(std::move(reply), {}, command.title, Presentation::summarizeThenAppend);
}

// Writes the zero-based positions that runSettingsCommand expects, so the first command gets
// "agent:run:0". Rows are added to those already present, which lets a caller place its own above.
void appendSettingsCommandRows(BridgeSurfaceButtonRows& rows, const SettingsCommandSet& set) {
    for (qsizetype index = 0; index < set.commands.size(); ++index)
        rows.append({regularButton(set.commands[index].title,
                                   QStringLiteral("agent:run:") + QString::number(index))});
    // Offered only when there is a definition, as providerSettingsCommands has nothing to probe
    // without one. A definition on its two default commands therefore shows three rows.
    if (set.isCustom)
        rows.append({regularButton(QStringLiteral("Re-register commands"),
                                   QStringLiteral("agent:refresh-commands"))});
}

// Forces a probe even if commands are stored, then rebuilds text and keyboard from the same set,
// so the count and the buttons agree. If the probe brings nothing new, the earlier commands or the
// defaults are listed again.
QCoro::Task<BridgeCommandOutput> refreshSettingsCommands(const CommandContext& context) {
    const SettingsCommandSet set =
        co_await providerSettingsCommands(context, SettingsCommandProbePolicy::always);
    BridgeSurfaceButtonRows rows;
    appendSettingsCommandRows(rows, set);
    BridgeSurfaceMessage message = plainMessage(
        QStringLiteral("Agent settings — ") + set.name + QStringLiteral("\nProvider: ") + set.providerLabel +
        QStringLiteral("\nCommands: ") + QString::number(set.commands.size()) +
        QStringLiteral("\n\nSelect a stored command to run it."));
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
    co_return commandOutput(std::move(message), {}, QStringLiteral("Re-registered"), Presentation::edit);
}

} // namespace corvane
