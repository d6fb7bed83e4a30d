#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/ModelProvider.h"
#include "Vocabulary/WorkProfile.h"

#include <QObject>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class RemoteProjectStore;
class SettingsStore;

// The user's current choices (agent, where the model runs, custom provider definition, work profile,
// Codex sandbox), read from the settings at start and written back on every change, with the counter the
// window's sidebar watches. Both programs share the settings: the agent, its model provider and the custom
// provider follow what the other program stores while this one runs. A change is taken only once it is saved:
// when the settings (or the work profile's file) cannot be written, the change says why and the choices are
// read back from what is stored, so the bridge goes on with what the next start will find. Main thread only;
// nothing suspends.
class RuntimeSelections : public QObject {
    Q_OBJECT
public:
    // Why a change was not saved.
    using SaveResult = std::expected<void, QString>;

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

    // A selected definition that stands for a built-in agent makes that agent the selected one from now
    // on, as it did when it was chosen.
    void setCustomProviderAgentLookup(CustomProviderAgentLookup lookup);

    SaveResult selectProvider(AgentProvider agent, std::optional<ModelProvider> requested);
    SaveResult selectCustomProvider(const std::optional<QUuid>& id, bool bump);
    SaveResult selectWorkProfile(const QString& id);
    SaveResult setSandboxMode(CodexSandboxMode mode);
    // Sets the model provider alone and clears the custom provider selection.
    SaveResult setModelProvider(ModelProvider provider);

    // The model stored for the pair, or the empty text.
    QString configuredModel(AgentProvider agent, ModelProvider modelProvider) const;
    // Stores the trimmed model id under the current pair's key (an empty id too).
    SaveResult setConfiguredModel(const QString& model);
    bool skipGitRepoCheck(AgentProvider agent) const;

    void bumpSidebarStateRevision();

signals:
    void changed();

private:
    void load();
    // The agent, its model provider and the custom provider as the settings hold them, `agent` and
    // `modelProvider` where they hold no known text. The agent a selected definition stands for is the
    // agent: the settings may hold another one under the agent's key, as the project store writes there
    // the agents it knows only.
    void readStoredAgent(AgentProvider agent, ModelProvider modelProvider);
    // Takes the stored agent, model provider and custom provider when they differ from these.
    void followStoredAgent();
    void migrateSelectedModelProviderV1();
    // In place of a model provider the agent cannot run, the agent's own.
    void keepRunnablePair();
    void tellProjectStore(AgentProvider agent);
    // Writes the agent pair and the custom provider id; what is kept in memory is the caller's to change.
    SaveResult persist(AgentProvider agent, ModelProvider modelProvider, const std::optional<QUuid>& custom);
    // After a failed save: the choices as the settings hold them.
    SaveResult reloadAfter(QString reason);

    SettingsStore& m_defaults;
    RemoteProjectStore* m_projectStore;
    CustomProviderAgentLookup m_customProviderAgent;
    AgentProvider m_provider = AgentProvider::codex;
    ModelProvider m_modelProvider = ModelProvider::codex;
    std::optional<QUuid> m_customProviderID;
    bool m_followPending = false;
    WorkProfile m_workProfile = WorkProfile::defaultProfile();
    CodexSandboxMode m_sandboxMode = CodexSandboxMode::workspaceWrite;
    qint64 m_sidebarStateRevision = 0;
};

} // namespace corvane
