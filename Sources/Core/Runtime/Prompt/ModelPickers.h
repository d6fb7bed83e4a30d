#pragma once

#include "Commands/CommandServices.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

class RuntimeSelections;
class SettingsStore;

// The model pickers of the runtime and what their numbered buttons mean. Each conversation keeps the
// list it was shown last, so a tap in one chat is never read against a picker another chat opened
// meanwhile. Main thread only; nothing is kept across restarts.
class ModelPickers {
public:
    ModelPickers(const RuntimeSelections& selections, const SettingsStore& defaults);

    // The presets of the selected model provider, or the local models for the local agent.
    BridgeSurfaceMessage pickerMessage(const QString& conversationID);
    BridgeSurfaceMessage localModelListMessage(const QString& conversationID);
    BridgeSurfaceMessage localModelRequiredMessage(const QString& conversationID);
    BridgeSurfaceMessage localModelCatalogMessage() const;

    // Entry `index` of the list the conversation was shown last, with the agent it was built for.
    std::optional<CommandServices::Models::Selection> selection(const QString& conversationID,
                                                                qint64 index) const;

private:
    struct Snapshot {
        QStringList modelIDs;
        AgentProvider provider;
    };

    QString configuredModel() const;

    const RuntimeSelections& m_selections;
    const SettingsStore& m_defaults;
    QHash<QString, Snapshot> m_snapshots;
};

} // namespace corvane
