#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/ModelProvider.h"
#include "Vocabulary/WorkProfile.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvane {

class RemoteProjectStore;
class SettingsStore;

// The user's current choices (agent, where the model runs, custom provider definition, work profile,
// Codex sandbox), read from the settings at start and written back on every change, with the counter the
// window's sidebar watches. Main thread only; nothing here fails or suspends.
class RuntimeSelections : public QObject {
    Q_OBJECT
public:
    // The built-in agent a custom provider definition names, if the definition exists and names one.
    // Supplied by the custom-provider store once it joins; until then no definition is known.
    using CustomProviderAgentLookup = std::function<std::optional<AgentProvider>(const QUuid&)>;

    // Reads the selections, runs the one-time model-provider migration and tells the project store the
    // agent. `projectStore` may be null.
    RuntimeSelections(SettingsStore& defaults, RemoteProjectStore* projectStore, QObject* parent = nullptr);

    AgentProvider provider() const { return m_provider; }
    ModelProvider modelProvider() const { return m_modelProvider; }
    std::optional<QUuid> customProviderID() const { return m_customProviderID; }
    const WorkProfile& workProfile() const { return m_workProfile; }
    CodexSandboxMode sandboxMode() const { return m_sandboxMode; }
    qint64 sidebarStateRevision() const { return m_sidebarStateRevision; }

    BridgeSelections snapshot() const;
    BridgeConfig loadBridgeConfig() const;

    void setCustomProviderAgentLookup(CustomProviderAgentLookup lookup) {
        m_customProviderAgent = std::move(lookup);
    }

    void selectProvider(AgentProvider agent, std::optional<ModelProvider> requested);
    void selectCustomProvider(const std::optional<QUuid>& id, bool bump);
    void selectWorkProfile(const QString& id);
    void setSandboxMode(CodexSandboxMode mode);
    // Sets the model provider alone and clears the custom provider selection.
    void setModelProvider(ModelProvider provider);

    // The model stored for the pair, or the empty text.
    QString configuredModel(AgentProvider agent, ModelProvider modelProvider) const;
    // Stores the trimmed model id under the current pair's key (an empty id too).
    void setConfiguredModel(const QString& model);
    bool skipGitRepoCheck(AgentProvider agent) const;

    void bumpSidebarStateRevision();

signals:
    void changed();

private:
    void load();
    void migrateSelectedModelProviderV1();
    void tellProjectStore(AgentProvider agent);
    void persistAgentPair();

    SettingsStore& m_defaults;
    RemoteProjectStore* m_projectStore;
    CustomProviderAgentLookup m_customProviderAgent;
    AgentProvider m_provider = AgentProvider::codex;
    ModelProvider m_modelProvider = ModelProvider::codex;
    std::optional<QUuid> m_customProviderID;
    WorkProfile m_workProfile = WorkProfile::defaultProfile();
    CodexSandboxMode m_sandboxMode = CodexSandboxMode::workspaceWrite;
    qint64 m_sidebarStateRevision = 0;
};

} // namespace corvane
