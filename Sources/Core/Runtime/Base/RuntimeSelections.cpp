#include "Runtime/Base/RuntimeSelections.h"

#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/SettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Vocabulary/AgentModelRouting.h"
#include "Vocabulary/VocabularySettings.h"

namespace corvane {

RuntimeSelections::RuntimeSelections(SettingsStore& defaults, RemoteProjectStore* projectStore,
                                     QObject* parent)
    : QObject(parent), m_defaults(defaults), m_projectStore(projectStore) {
    load();
}

void RuntimeSelections::load() {
    // Only the two agents that run on their own are restored; the others come back through their custom
    // provider definition.
    const auto agent = parseAgentProvider(VocabularySettings::selectedProvider.read(m_defaults));
    m_provider = agent == AgentProvider::claude ? AgentProvider::claude : AgentProvider::codex;
    m_modelProvider = parseModelProvider(VocabularySettings::selectedModelProvider.read(m_defaults))
                          .value_or(ModelProvider::codex);
    const QUuid id(VocabularySettings::selectedCustomProviderID.read(m_defaults));
    m_customProviderID = id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    migrateSelectedModelProviderV1();
    m_workProfile = WorkProfile::withID(loadSelectedWorkProfileID());
    tellProjectStore(m_provider);
    m_sandboxMode = parseCodexSandboxMode(VocabularySettings::codexDefaultSandbox.read(m_defaults))
                        .value_or(CodexSandboxMode::workspaceWrite);
}

void RuntimeSelections::migrateSelectedModelProviderV1() {
    if (VocabularySettings::selectedModelProviderMigrationV1.read(m_defaults))
        return;
    // Set first, so that the migration runs once even when it changes nothing.
    VocabularySettings::selectedModelProviderMigrationV1.write(m_defaults, true);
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

void RuntimeSelections::persistAgentPair() {
    VocabularySettings::selectedProvider.write(m_defaults, toString(m_provider));
    VocabularySettings::selectedModelProvider.write(m_defaults, toString(m_modelProvider));
}

void RuntimeSelections::selectProvider(AgentProvider agent, std::optional<ModelProvider> requested) {
    if (agent == AgentProvider::antigravity) {
        // Antigravity runs only through a custom provider definition; chosen directly it falls back to Codex.
        m_provider = AgentProvider::codex;
        m_modelProvider = ModelProvider::codex;
        selectCustomProvider(std::nullopt, false);
        tellProjectStore(AgentProvider::codex);
        persistAgentPair();
        bumpSidebarStateRevision();
        return;
    }
    m_provider = agent;
    selectCustomProvider(std::nullopt, false);
    m_modelProvider = nativeModelProvider(agent);
    if (requested && resolveAgentModelRouting(agent, *requested).kind != AgentModelRouting::Kind::unsupported)
        m_modelProvider = *requested;
    tellProjectStore(agent);
    persistAgentPair();
    bumpSidebarStateRevision();
}

void RuntimeSelections::selectCustomProvider(const std::optional<QUuid>& id, bool bump) {
    m_customProviderID = id;
    if (!id) {
        VocabularySettings::selectedCustomProviderID.remove(m_defaults);
    } else {
        VocabularySettings::selectedCustomProviderID.write(m_defaults,
                                                           id->toString(QUuid::WithoutBraces).toUpper());
        if (const auto agent = m_customProviderAgent ? m_customProviderAgent(*id) : std::nullopt) {
            m_provider = *agent;
            m_modelProvider = nativeModelProvider(*agent);
            tellProjectStore(*agent);
            persistAgentPair();
        }
    }
    if (bump)
        bumpSidebarStateRevision();
    else
        emit changed();
}

void RuntimeSelections::selectWorkProfile(const QString& id) {
    m_workProfile = saveSelectedWorkProfile(id);
    bumpSidebarStateRevision();
}

void RuntimeSelections::setSandboxMode(CodexSandboxMode mode) {
    m_sandboxMode = mode;
    VocabularySettings::codexDefaultSandbox.write(m_defaults, toString(mode));
    bumpSidebarStateRevision();
}

void RuntimeSelections::setModelProvider(ModelProvider provider) {
    m_modelProvider = provider;
    selectCustomProvider(std::nullopt, false);
    VocabularySettings::selectedModelProvider.write(m_defaults, toString(provider));
    bumpSidebarStateRevision();
}

QString RuntimeSelections::configuredModel(AgentProvider agent, ModelProvider modelProvider) const {
    return corvane::configuredModel(m_defaults, agent, modelProvider);
}

void RuntimeSelections::setConfiguredModel(const QString& model) {
    m_defaults.setValue(defaultModelDefaultsKey(m_provider, m_modelProvider), model.trimmed());
    if (m_provider == AgentProvider::localLLM)
        LocalLLMModelStore(m_defaults).recordRecentModel(model);
    bumpSidebarStateRevision();
}

bool RuntimeSelections::skipGitRepoCheck(AgentProvider agent) const {
    return skipGitRepoCheckSetting(m_defaults, agent);
}

void RuntimeSelections::bumpSidebarStateRevision() {
    ++m_sidebarStateRevision;
    emit changed();
}

} // namespace corvane
