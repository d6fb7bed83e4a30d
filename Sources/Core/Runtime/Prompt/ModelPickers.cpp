/*
 * Builds the model lists shown in a conversation and turns a tapped number back into a model.
 * Building a list stores its ids and agent under the conversation id, replacing the earlier
 * snapshot, and selection reads only that snapshot.
 */
#include "Runtime/Prompt/ModelPickers.h"

#include "Commands/ModelSelectionPanels.h"
#include "Runtime/Base/RuntimeSelections.h"

namespace corvane {

ModelPickers::ModelPickers(const RuntimeSelections& selections, const SettingsStore& defaults)
    : m_selections(selections), m_defaults(defaults) {}

QString ModelPickers::configuredModel() const {
    return m_selections.configuredModel(m_selections.provider(), m_selections.modelProvider());
}

BridgeSurfaceMessage ModelPickers::pickerMessage(const QString& conversationID) {
    const AgentProvider agent = m_selections.provider();
    if (agent == AgentProvider::localLLM)
        return localModelListMessage(conversationID);
    const ModelProvider modelProvider = m_selections.modelProvider();
    const QString current = configuredModel();
    ModelPanel panel = modelPresetPanel(agent, modelProvider, modelSelectionOptions(modelProvider, current),
                                        defaultModelID(modelProvider), current);
    // The ids come from the panel itself, so a button's number and its snapshot index follow the
    // same order.
    m_snapshots.insert(conversationID, Snapshot{panel.modelIDs, agent});
    return panel.message;
}

BridgeSurfaceMessage ModelPickers::localModelListMessage(const QString& conversationID) {
    ModelPanel panel = localModelListPanel(configuredLocalModels(m_defaults), recentLocalModelIDs(m_defaults),
                                           configuredModel());
    m_snapshots.insert(conversationID, Snapshot{panel.modelIDs, AgentProvider::localLLM});
    return panel.message;
}

// The list is built through the member function, so its snapshot is stored as well. The qualified
// name is needed because this member hides the free function.
BridgeSurfaceMessage ModelPickers::localModelRequiredMessage(const QString& conversationID) {
    return corvane::localModelRequiredMessage(localModelListMessage(conversationID));
}

// Stores no snapshot, so numbers still refer to the list shown before.
BridgeSurfaceMessage ModelPickers::localModelCatalogMessage() const {
    return corvane::localModelCatalogMessage(configuredLocalModels(m_defaults));
}

std::optional<CommandServices::Models::Selection> ModelPickers::selection(const QString& conversationID,
                                                                          qint64 index) const {
    const auto found = m_snapshots.constFind(conversationID);
    // With three ids, indexes 0 to 2 are accepted; an unknown conversation gives nothing.
    if (found == m_snapshots.cend() || index < 0 || index >= found->modelIDs.size())
        return std::nullopt;
    // The agent is the snapshot's, even if another has been selected since.
    return CommandServices::Models::Selection{found->provider, found->modelIDs[index]};
}

} // namespace corvane
