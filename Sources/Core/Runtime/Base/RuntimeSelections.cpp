/*
 * Holds the current agent, model provider, custom provider, work profile and sandbox mode, and
 * keeps them in step with the settings and the project store. A selection is written to the
 * settings first and reaches the members only after the save succeeds; when a change of several
 * keys fails midway, the members are read back from the settings instead. Changes to the stored
 * agent keys come in through the settings store's signal and end in followStoredAgent. Successful
 * selections finish by emitting changed, after the members are set, so listeners read the new
 * values.
 */
#include "Runtime/Base/RuntimeSelections.h"

#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/SettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Vocabulary/AgentModelRouting.h"
#include "Vocabulary/VocabularySettings.h"

#include <QTimer>

namespace corvane {

RuntimeSelections::RuntimeSelections(SettingsStore& defaults, RemoteProjectStore* projectStore,
                                     QObject* parent)
    : QObject(parent), m_defaults(defaults), m_projectStore(projectStore) {
    // Runs before the connection below, so the keys that the migration writes do not schedule a
    // follow-up read.
    load();
    // Read once this program's own change is whole: it writes its keys one by one, and then finds
    // nothing new.
    connect(&m_defaults, &SettingsStore::changed, this, [this](const QString& key) {
        const bool agentKey = key == VocabularySettings::selectedProvider.name() ||
                              key == VocabularySettings::selectedModelProvider.name() ||
                              key == VocabularySettings::selectedCustomProviderID.name();
        // The order of the two tests matters: an unrelated key must return before the flag is
        // touched. The first agent key sets the flag and queues one read; the others of the same
        // burst find it set and return, so the three writes of persist lead to a single
        // followStoredAgent.
        if (!agentKey || std::exchange(m_followPending, true))
            return;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the read, so that a key changed during it can queue another one.
            m_followPending = false;
            followStoredAgent();
        });
    });
}

// The two arguments are fallbacks for stored texts that do not parse. load and followStoredAgent
// pass Codex, while reloadAfter passes the current values.
void RuntimeSelections::readStoredAgent(AgentProvider agent, ModelProvider modelProvider) {
    // The project store reads the same key by the same rule, so both agree on the agent. A text this
    // version does not know stays stored as it is.
    const auto stored = parseAgentProvider(VocabularySettings::selectedProvider.read(m_defaults));
    m_provider = selectableAgent(stored.value_or(agent));
    m_modelProvider = parseModelProvider(VocabularySettings::selectedModelProvider.read(m_defaults))
                          .value_or(modelProvider);
    // Text that is not a UUID gives a null id, which counts as no custom provider.
    const QUuid id(VocabularySettings::selectedCustomProviderID.read(m_defaults));
    m_customProviderID = id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    // The agent bound to a custom provider wins over the stored one and does not go through
    // selectableAgent, so an agent that cannot be chosen directly can still become current here.
    if (m_customProviderID && m_customProviderAgent)
        if (const auto bound = m_customProviderAgent(*m_customProviderID))
            m_provider = *bound;
}

void RuntimeSelections::setCustomProviderAgentLookup(CustomProviderAgentLookup lookup) {
    m_customProviderAgent = std::move(lookup);
    // The constructor has already loaded the settings without a lookup, so a stored custom
    // provider gets its bound agent only now.
    followStoredAgent();
}

void RuntimeSelections::followStoredAgent() {
    const AgentProvider provider = m_provider;
    const ModelProvider modelProvider = m_modelProvider;
    const std::optional<QUuid> custom = m_customProviderID;
    readStoredAgent(AgentProvider::codex, ModelProvider::codex);
    keepRunnablePair();
    // This also catches the program's own saves: the members already hold what was written, so no
    // second revision or signal follows.
    if (provider == m_provider && modelProvider == m_modelProvider && custom == m_customProviderID)
        return;
    tellProjectStore(m_provider);
    bumpSidebarStateRevision();
}

void RuntimeSelections::load() {
    readStoredAgent(AgentProvider::codex, ModelProvider::codex);
    // Has to see the pair as it was read. keepRunnablePair may replace the model provider in
    // memory without writing it, which could hide the pair the migration looks for.
    migrateSelectedModelProviderV1();
    keepRunnablePair();
    m_workProfile = WorkProfile::withID(loadSelectedWorkProfileID());
    tellProjectStore(m_provider);
    m_sandboxMode = parseCodexSandboxMode(VocabularySettings::codexDefaultSandbox.read(m_defaults))
                        .value_or(CodexSandboxMode::workspaceWrite);
}

// Callers of readStoredAgent run this next, because the agent and the model provider come from
// separate keys and may not fit together.
void RuntimeSelections::keepRunnablePair() {
    // A pair that cannot run would fail every prompt: the agent runs its own models until the user picks
    // another pair. The settings keep what they hold.
    if (resolveAgentModelRouting(m_provider, m_modelProvider).kind == AgentModelRouting::Kind::unsupported)
        m_modelProvider = nativeModelProvider(m_provider);
}

void RuntimeSelections::migrateSelectedModelProviderV1() {
    if (VocabularySettings::selectedModelProviderMigrationV1.read(m_defaults))
        return;
    // Set first, so that the migration runs once even when it changes nothing.
    VocabularySettings::selectedModelProviderMigrationV1.write(m_defaults, true);
    // Only Claude with Ollama is moved, to Claude's own models; any other pair stays as it is.
    if (m_provider != AgentProvider::claude || m_modelProvider != ModelProvider::ollama)
        return;
    m_modelProvider = ModelProvider::claude;
    VocabularySettings::selectedModelProvider.write(m_defaults, toString(m_modelProvider));
}

BridgeSelections RuntimeSelections::snapshot() const {
    return BridgeSelections{m_provider, m_modelProvider, m_customProviderID, m_sandboxMode};
}

BridgeConfig RuntimeSelections::loadBridgeConfig() const {
    return corvane::loadBridgeConfig(m_defaults, snapshot());
}

void RuntimeSelections::tellProjectStore(AgentProvider agent) {
    if (m_projectStore)
        m_projectStore->setSelectedProvider(agent);
}

// Writes the custom provider, the agent and the model provider in that order and stops at the
// first failure. Success leaves the members alone, so the caller sets them; a failure has already
// gone through reloadAfter, so the caller only returns it.
RuntimeSelections::SaveResult RuntimeSelections::persist(AgentProvider agent, ModelProvider modelProvider,
                                                         const std::optional<QUuid>& custom) {
    const auto written = custom ? VocabularySettings::selectedCustomProviderID.write(
                                      m_defaults, custom->toString(QUuid::WithoutBraces).toUpper())
                                : VocabularySettings::selectedCustomProviderID.remove(m_defaults);
    if (!written)
        return reloadAfter(written.error().description());
    if (const auto saved = VocabularySettings::selectedProvider.write(m_defaults, toString(agent)); !saved)
        return reloadAfter(saved.error().description());
    if (const auto saved =
            VocabularySettings::selectedModelProvider.write(m_defaults, toString(modelProvider));
        !saved)
        return reloadAfter(saved.error().description());
    return {};
}

RuntimeSelections::SaveResult RuntimeSelections::reloadAfter(QString reason) {
    // Part of the change may have been saved before the failure: the fields it touches are taken from the
    // settings again, so memory and file agree.
    readStoredAgent(m_provider, m_modelProvider);
    keepRunnablePair();
    tellProjectStore(m_provider);
    // Announced although the selection failed, since the members may have moved; the revision is
    // not raised.
    emit changed();
    return std::unexpected(std::move(reason));
}

RuntimeSelections::SaveResult RuntimeSelections::selectProvider(AgentProvider agent,
                                                                std::optional<ModelProvider> requested) {
    // Antigravity runs only through a custom provider definition; chosen directly it falls back to Codex.
    AgentProvider chosen = selectableAgent(agent);
    ModelProvider modelProvider = nativeModelProvider(chosen);
    // A requested model provider that the agent cannot run is dropped without an error, and the
    // native one is used. Antigravity is excluded because the pair would be tested for an agent
    // other than the one chosen.
    if (agent != AgentProvider::antigravity && requested &&
        resolveAgentModelRouting(agent, *requested).kind != AgentModelRouting::Kind::unsupported)
        modelProvider = *requested;
    if (auto saved = persist(chosen, modelProvider, std::nullopt); !saved)
        return saved;
    m_provider = chosen;
    m_modelProvider = modelProvider;
    m_customProviderID.reset();
    tellProjectStore(chosen);
    bumpSidebarStateRevision();
    return {};
}

RuntimeSelections::SaveResult RuntimeSelections::selectCustomProvider(const std::optional<QUuid>& id,
                                                                      bool bump) {
    // Empty when the id is cleared, no lookup is set, or the lookup knows no agent for it. Then
    // only the custom provider key changes, and the agent and model provider stay.
    const auto agent = id && m_customProviderAgent ? m_customProviderAgent(*id) : std::nullopt;
    const AgentProvider provider = agent.value_or(m_provider);
    const ModelProvider modelProvider = agent ? nativeModelProvider(*agent) : m_modelProvider;
    if (agent) {
        if (auto saved = persist(provider, modelProvider, id); !saved)
            return saved;
    } else {
        const auto written = id ? VocabularySettings::selectedCustomProviderID.write(
                                      m_defaults, id->toString(QUuid::WithoutBraces).toUpper())
                                : VocabularySettings::selectedCustomProviderID.remove(m_defaults);
        if (!written)
            return reloadAfter(written.error().description());
    }
    m_customProviderID = id;
    if (agent) {
        m_provider = provider;
        m_modelProvider = modelProvider;
        tellProjectStore(provider);
    }
    // Without a bump listeners are still told, but the revision keeps its number.
    if (bump)
        bumpSidebarStateRevision();
    else
        emit changed();
    return {};
}

RuntimeSelections::SaveResult RuntimeSelections::selectWorkProfile(const QString& id) {
    auto saved = saveSelectedWorkProfile(id);
    if (!saved)
        return std::unexpected(QStringLiteral("The work profile cannot be saved (%1).").arg(saved.error()));
    m_workProfile = std::move(*saved);
    bumpSidebarStateRevision();
    return {};
}

RuntimeSelections::SaveResult RuntimeSelections::setSandboxMode(CodexSandboxMode mode) {
    // A single key is written and the member is set afterwards, so a failure leaves the old mode
    // in place and needs no reloadAfter.
    if (const auto saved = VocabularySettings::codexDefaultSandbox.write(m_defaults, toString(mode)); !saved)
        return std::unexpected(saved.error().description());
    m_sandboxMode = mode;
    bumpSidebarStateRevision();
    return {};
}

RuntimeSelections::SaveResult RuntimeSelections::setModelProvider(ModelProvider provider) {
    // Choosing a model provider directly ends the use of a custom one. The agent is unchanged, so
    // the project store is not told.
    if (auto saved = persist(m_provider, provider, std::nullopt); !saved)
        return saved;
    m_modelProvider = provider;
    m_customProviderID.reset();
    bumpSidebarStateRevision();
    return {};
}

QString RuntimeSelections::configuredModel(AgentProvider agent, ModelProvider modelProvider) const {
    return corvane::configuredModel(m_defaults, agent, modelProvider);
}

RuntimeSelections::SaveResult RuntimeSelections::setConfiguredModel(const QString& model) {
    if (const auto saved =
            m_defaults.setValue(defaultModelDefaultsKey(m_provider, m_modelProvider), model.trimmed());
        !saved)
        return std::unexpected(saved.error().description());
    if (m_provider == AgentProvider::localLLM)
        LocalLLMModelStore(m_defaults).recordRecentModel(model);
    bumpSidebarStateRevision();
    return {};
}

bool RuntimeSelections::skipGitRepoCheck(AgentProvider agent) const {
    return skipGitRepoCheckSetting(m_defaults, agent);
}

void RuntimeSelections::bumpSidebarStateRevision() {
    // Raised before the signal, so that a slot reading it gets the new number.
    ++m_sidebarStateRevision;
    emit changed();
}

} // namespace corvane
