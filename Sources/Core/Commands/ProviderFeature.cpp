/*
 * Turns typed provider commands and provider button taps into an answer and a set of side effects;
 * the bridge state and the stores are only read here. The two handle overloads share the same
 * helpers and differ mainly in presentation, toast and how a plain agent is chosen. Choosing a
 * program-backed agent first awaits agentCLIUnavailableMessage, and a refusal carries no effects,
 * so the previous choice stays in force. A successful selection sets the agent, the model provider
 * and the definition id together, so that no part of an earlier choice survives beside the new
 * one.
 */
#include "Commands/ProviderFeature.h"

#include "Commands/CustomProviderFeature.h"
#include "Commands/FeatureOutputs.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Projects/RemoteProjectStore.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Effect = BridgeSideEffect;

const QString antigravityInstallPage = QStringLiteral("https://antigravity.google/");

// The one text form of an id used in this code, for comparing with the selected project and for
// button data. QUuid prints lowercase hex in braces by default, so an id shown as {3f2a...} comes
// out as 3F2A... here.
QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Resolves the stored selection to a full project. No store, an empty selection and an id that
// matches no project all give nullopt, so callers treat a stale selection like none at all.
std::optional<RemoteProject> currentProject(const CommandContext& context) {
    const RemoteProjectStore* store = context.stores.projectStore;
    if (!store)
        return std::nullopt;
    const QString selected = store->selectedProjectIDValue();
    if (selected.isEmpty())
        return std::nullopt;
    // The comparison is case sensitive, so the selected value has to be in the uppercase,
    // braceless form that uuidText produces; the same id in lowercase would not match.
    for (const auto& project : store->projects())
        if (uuidText(project.id) == selected)
            return project;
    return std::nullopt;
}

// With a store its list is taken as it is, even when empty; the built-in definitions stand in only
// when there is no store. The list is returned by value, so a caller can hold on to it across a
// suspension.
QList<CustomProviderDefinition> definitions(const CommandContext& context) {
    if (context.stores.customProviderStore)
        return context.stores.customProviderStore->providers();
    return CustomProviderStore::builtInProviderDefinitions();
}

// An answer with an empty effect list: the user sees the text and the toast, while agent, model
// provider and definition stay as they were.
BridgeCommandOutput refusal(const QString& text, const QString& toast, Presentation presentation) {
    return commandOutput(plainMessage(text), {}, toast, presentation);
}

// The selection text followed by the projects panel, whose keyboard the answer takes over.
BridgeSurfaceMessage withProjectsPanel(QString text, const CommandContext& context) {
    const BridgeSurfaceMessage panel = context.services->projects.listMessage(0);
    // An empty panel text adds no blank lines to the answer, but the panel's keyboard is taken
    // over either way.
    if (!panel.text.isEmpty())
        text += QStringLiteral("\n\n") + panel.text;
    BridgeSurfaceMessage message = plainMessage(text);
    message.keyboard = panel.keyboard;
    return message;
}

// Reads the project that is selected at this moment. A project takes two lines, its name and then
// its path; without one the second line points to /projects instead.
QString agentSelectionSummary(AgentProvider agent, const CommandContext& context) {
    QStringList lines{QStringLiteral("Agent selected: ") + displayName(agent)};
    if (const auto project = currentProject(context))
        lines << QStringLiteral("Project selected: ") + project->name << project->path;
    else
        lines << QStringLiteral("Project selected: none") << QStringLiteral("Select one from /projects.");
    lines << QStringLiteral("Next: select a project from /projects.");
    return lines.join(QLatin1Char('\n'));
}

// Selects an agent directly, without a provider definition. The context is held by reference
// across the suspension, so the caller has to keep it alive until the task finishes; the same
// holds for the other coroutines here.
QCoro::Task<BridgeCommandOutput> builtInAgentSelectionOutput(AgentProvider agent, ModelProvider modelProvider,
                                                             const CommandContext& context,
                                                             std::optional<QString> toast,
                                                             Presentation presentation) {
    // The lookup has to come before the output is built, because the effects below would otherwise
    // switch to an agent whose program cannot be started.
    if (const auto missing = co_await agentCLIUnavailableMessage(agent, context))
        co_return refusal(*missing, QStringLiteral("CLI missing"), presentation);
    // Clearing the definition id matters: a definition chosen earlier would otherwise stay in
    // force beside the newly selected agent. The projects panel follows because a project is the
    // next thing to choose.
    co_return commandOutput(withProjectsPanel(agentSelectionSummary(agent, context), context),
                            {Effect::SetProvider{agent}, Effect::SetModelProvider{modelProvider},
                             Effect::SetCustomProviderID{std::nullopt}},
                            std::move(toast), presentation);
}

// First of two steps for Ollama. It switches the model provider and clears the definition but
// sends no SetProvider, so the agent stays what it was until one is picked and
// ollamaAgentSelectionOutput answers.
BridgeCommandOutput ollamaAgentPickerOutput(std::optional<QString> toast, Presentation presentation) {
    BridgeSurfaceMessage message = plainMessage(QStringLiteral(
        "Ollama selected.\nPick which agent should drive it — Claude Code or Codex CLI.\nThe selected "
        "agent will resolve every default alias to your chosen Ollama model."));
    message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(
        {{regularButton(QStringLiteral("Claude"), QStringLiteral("provider:ollama-agent:claude"))},
         {regularButton(QStringLiteral("Codex"), QStringLiteral("provider:ollama-agent:codex"))}},
        QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
    return commandOutput(
        std::move(message),
        {Effect::SetModelProvider{ModelProvider::ollama}, Effect::SetCustomProviderID{std::nullopt}},
        std::move(toast), presentation);
}

// Second step for Ollama: fixes the agent and sends the Ollama model provider again, so the result
// does not depend on the effects of the picker still being in force.
QCoro::Task<BridgeCommandOutput> ollamaAgentSelectionOutput(AgentProvider agent,
                                                            const CommandContext& context) {
    // The picker offers just these two agents, but the agent arrives as data in the action, so it
    // is checked again. Antigravity, for example, is refused before any program lookup.
    if (agent != AgentProvider::codex && agent != AgentProvider::claude)
        co_return refusal(displayName(agent) + QStringLiteral(" cannot drive Ollama."),
                          QStringLiteral("Unavailable"), Presentation::edit);
    if (const auto missing = co_await agentCLIUnavailableMessage(agent, context))
        co_return refusal(*missing, QStringLiteral("CLI missing"), Presentation::edit);
    co_return commandOutput(
        withProjectsPanel(QStringLiteral("Provider: Ollama · Agent: ") + displayName(agent), context),
        {Effect::SetProvider{agent}, Effect::SetModelProvider{ModelProvider::ollama},
         Effect::SetCustomProviderID{std::nullopt}},
        QStringLiteral("Agent: ") + displayName(agent), Presentation::summarizeThenAppend);
}

BridgeCommandOutput liteLLMOutput(std::optional<QString> toast, Presentation presentation) {
    return commandOutput(plainMessage(QStringLiteral("LiteLLM provider is not selectable yet.")),
                         {Effect::SetModelProvider{ModelProvider::litellm}}, std::move(toast), presentation);
}

// No program lookup happens here, in line with agentCLIUnavailableMessage, which has nothing to
// look up for localLLM. The answer is the model catalog rather than the projects panel, since a
// model is the next choice.
BridgeCommandOutput localLLMSelectionOutput(const CommandContext& context, std::optional<QString> toast,
                                            Presentation presentation) {
    return commandOutput(context.services->models.localModelCatalogMessage(),
                         {Effect::SetProvider{AgentProvider::localLLM},
                          Effect::SetModelProvider{ModelProvider::localLLM},
                          Effect::SetCustomProviderID{std::nullopt}},
                         std::move(toast), presentation);
}

// Maps the model providers that stand for an agent of their own. The others, such as ollama, give
// nullopt because they do not determine the agent; callers that dereference the result must have
// dealt with those values before.
std::optional<AgentProvider> agentNamed(ModelProvider provider) {
    switch (provider) {
    case ModelProvider::codex:
        return AgentProvider::codex;
    case ModelProvider::claude:
        return AgentProvider::claude;
    case ModelProvider::antigravity:
        return AgentProvider::antigravity;
    default:
        return std::nullopt;
    }
}

} // namespace

// An empty result is the good case: the program was found or none is needed. A text means the
// selection must be refused, and its wording already says that the provider was not changed, so
// callers must not attach effects to it.
QCoro::Task<std::optional<QString>> agentCLIUnavailableMessage(AgentProvider agent,
                                                               const CommandContext& context) {
    if (agent == AgentProvider::localLLM)
        co_return std::nullopt;
    const auto services = context.services; // kept alive across the lookup
    if (co_await services->agents.programFound(agent))
        co_return std::nullopt;
    // Reached only after the lookup found nothing. localLLM has returned above and is listed so
    // that the switch names each agent it knows.
    switch (agent) {
    case AgentProvider::codex:
        co_return QStringLiteral(
            "Codex CLI is not available, so provider was not changed.\n\nSetup:\n1. Install the "
            "`codex` CLI so it is available in PATH.\n2. Open a terminal and verify `codex "
            "--version` works.\n3. Return here and select Codex again.");
    case AgentProvider::claude:
        co_return QStringLiteral(
            "Claude CLI is not available, so provider was not changed.\n\nSetup:\n1. Install Claude "
            "Code so `claude` is available in PATH.\n2. Authenticate in the terminal first.\n3. "
            "Verify `claude --version` works.\n4. Return here and select Claude again.");
    case AgentProvider::antigravity:
        co_return QStringLiteral(
            "Antigravity CLI is not available, so provider was not changed.\n\nSetup:\n1. Install "
            "Antigravity CLI from ") +
            antigravityInstallPage +
            QStringLiteral("\n2. Open a terminal and verify `agy --version` works.\n3. Authenticate in the "
                           "terminal first.\n4. Return here and select Antigravity again.");
    case AgentProvider::localLLM:
        break;
    }
    co_return std::nullopt;
}

// Builds text and buttons from one pass over the definitions, so both have the same order and the
// same mark. A second entry named Claude that is in force reads "2. Claude *", with its command on
// the next line, and its button reads "Claude *".
BridgeCommandOutput providerListOutput(const CommandContext& context, Presentation presentation) {
    QStringList lines{
        QStringLiteral("Providers:"),
        QStringLiteral("Tap a provider to use it. Add or remove registered providers from this list.")};
    BridgeSurfaceButtonRows rows;
    const auto all = definitions(context);
    for (qsizetype index = 0; index < all.size(); ++index) {
        const auto& definition = all[index];
        // Comparing an empty optional with an id is false, so no entry is marked while no
        // definition is chosen, as after selecting an agent through builtInAgentSelectionOutput.
        const QString mark =
            context.bridge.customProviderID == definition.id ? QStringLiteral(" *") : QString();
        lines << QString::number(index + 1) + QStringLiteral(". ") + definition.name + mark
              << QStringLiteral("   ") + definition.command;
        // The button carries the id and not the position, so a tap still names the same definition
        // after others have been added or removed.
        rows.append({regularButton(definition.name + mark,
                                   QStringLiteral("provider:custom:use:") + uuidText(definition.id))});
    }
    lines.append(QString());
    if (const auto project = currentProject(context))
        lines << QStringLiteral("Current project: ") + project->name << project->path;
    else
        lines << QStringLiteral("Current project: none");
    rows.append({regularButton(QStringLiteral("Add"), QStringLiteral("provider:custom:add")),
                 regularButton(QStringLiteral("Remove"), QStringLiteral("provider:custom:remove-list"))});
    BridgeSurfaceMessage message = plainMessage(lines.join(QLatin1Char('\n')));
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
    return commandOutput(std::move(message), {}, std::nullopt, presentation);
}

// Checks in a fixed order: the id must exist, the program of a built-in agent must be found, and a
// prompt preset must have been detected. The first check that fails decides the refusal, so a
// missing CLI is reported before a missing preset.
QCoro::Task<BridgeCommandOutput> customProviderSelectionOutput(QUuid id, const CommandContext& context,
                                                               Presentation presentation) {
    // This list is a snapshot held by the coroutine. Changes to the store during the program
    // lookup do not affect the selection being made.
    const auto all = definitions(context);
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const auto& definition) { return definition.id == id; });
    if (found == all.end())
        co_return refusal(QStringLiteral("Provider not found."), QStringLiteral("Not found"), presentation);
    const CustomProviderDefinition definition = *found;
    // Only definitions tied to a built-in agent have a known program to look up. For the rest,
    // detectedPreset alone decides whether they can be selected.
    if (definition.builtInAgent)
        if (const auto missing = co_await agentCLIUnavailableMessage(*definition.builtInAgent, context))
            co_return refusal(*missing, QStringLiteral("CLI missing"), presentation);
    if (!definition.detectedPreset)
        co_return refusal(QStringLiteral("Provider is not runnable: ") + definition.name +
                              QStringLiteral("\nCommand: ") + definition.command +
                              QStringLiteral("\nReason: no compatible prompt preset was detected.\n") +
                              probeAttemptsSummary(definition.lastProbe),
                          QStringLiteral("Not runnable"), presentation);
    // A definition without a built-in agent is recorded under codex together with the model
    // provider native to codex. What tells it apart from plain Codex is the definition id sent
    // with the effects, so that effect must not be dropped.
    const AgentProvider agent = definition.builtInAgent.value_or(AgentProvider::codex);
    const ModelProvider modelProvider = nativeModelProvider(agent);
    co_return commandOutput(
        withProjectsPanel(QStringLiteral("Provider selected: ") + definition.name +
                              QStringLiteral("\nNext: select a project, or send a prompt if the "
                                             "project is already selected."),
                          context),
        {Effect::SetProvider{agent}, Effect::SetModelProvider{modelProvider},
         Effect::SetCustomProviderID{definition.id}},
        QStringLiteral("Provider selected"), presentation);
}

bool ProviderFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::SetProvider>(command.value) ||
           std::holds_alternative<TelegramBridgeCommand::Providers>(command.value);
}

// Handles a typed command. Answers here are appended and mostly carry no toast, as there is no
// button tap to acknowledge. A command of another kind gives an empty optional instead of an
// output.
QCoro::Task<CommandResult> ProviderFeature::handle(TelegramBridgeCommand command,
                                                   const CommandContext& context) {
    if (!canHandle(command))
        co_return std::optional<BridgeCommandOutput>();
    const auto* request = std::get_if<TelegramBridgeCommand::SetProvider>(&command.value);
    // Providers leaves request null, and SetProvider may come without a value; both show the list.
    // The test also guards the dereference in the switch below.
    if (!request || !request->provider)
        co_return providerListOutput(context, Presentation::append);
    switch (*request->provider) {
    case ModelProvider::ollama:
        co_return ollamaAgentPickerOutput(std::nullopt, Presentation::append);
    case ModelProvider::litellm:
        co_return liteLLMOutput(std::nullopt, Presentation::append);
    case ModelProvider::localLLM:
        co_return localLLMSelectionOutput(context, std::nullopt, Presentation::append);
    default:
        break;
    }
    // A typed agent goes through its built-in definition, so "codex" ends with that definition's
    // id in force, while the Codex button clears the id. agentNamed is dereferenced unchecked, so
    // a provider it does not map needs its own case in the switch above.
    co_return co_await customProviderSelectionOutput(
        CustomProviderStore::builtInProviderID(*agentNamed(*request->provider)), context,
        Presentation::append);
}

bool ProviderFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ProviderSelect>(action.value) ||
           std::holds_alternative<CallbackAction::ProviderOllamaAgent>(action.value);
}

// Handles a button tap. The Ollama agent choice is tested first because it is a separate action
// type that carries an agent; a ProviderSelect action carries a model provider.
QCoro::Task<CommandResult> ProviderFeature::handle(CallbackAction action, const CommandContext& context) {
    const QString selected = QStringLiteral("Provider selected");
    if (const auto* drive = std::get_if<CallbackAction::ProviderOllamaAgent>(&action.value))
        co_return co_await ollamaAgentSelectionOutput(drive->agent, context);
    const auto* select = std::get_if<CallbackAction::ProviderSelect>(&action.value);
    if (!select)
        co_return std::optional<BridgeCommandOutput>();
    switch (select->provider) {
    case ModelProvider::ollama:
        co_return ollamaAgentPickerOutput(selected, Presentation::summarizeThenAppend);
    case ModelProvider::litellm:
        co_return liteLLMOutput(selected, Presentation::summarizeThenAppend);
    case ModelProvider::localLLM:
        co_return localLLMSelectionOutput(context, selected, Presentation::summarizeThenAppend);
    case ModelProvider::antigravity: {
        // Antigravity runs only through its built-in definition; chosen as a bare agent the runtime would
        // keep Codex while the answer said Antigravity.
        auto output = co_await customProviderSelectionOutput(
            CustomProviderStore::builtInProviderID(AgentProvider::antigravity), context,
            Presentation::summarizeThenAppend);
        co_return output;
    }
    default:
        break;
    }
    // Codex and Claude arrive here and are selected as bare agents. As in the typed command, a
    // provider that agentNamed does not map must be returned from the switch before this
    // dereference.
    const AgentProvider agent = *agentNamed(select->provider);
    co_return co_await builtInAgentSelectionOutput(agent, select->provider, context, selected,
                                                   Presentation::summarizeThenAppend);
}

} // namespace corvane
