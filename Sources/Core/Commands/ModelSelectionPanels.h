#pragma once

#include "Commands/LocalModelCatalog.h"
#include "Commands/ModelOptions.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QStringList>

namespace corvane {

// A model picker and the model ids its "model:select:<n>" buttons stand for, in button order.
struct ModelPanel {
    BridgeSurfaceMessage message;
    QStringList modelIDs;
};

// The numbered presets of a model provider for an agent, with Default and Manual input buttons.
ModelPanel modelPresetPanel(AgentProvider agent, ModelProvider modelProvider,
                            const QList<ProviderModelSelectionOption>& options, const QString& exampleModelID,
                            const QString& configuredModel);

// The registered local endpoints' models followed by the recently used ones.
ModelPanel localModelListPanel(const QList<LocalLLMModelCatalogEntry>& configuredModels,
                               const QStringList& recentModelIDs, const QString& configuredModel);

// The reply to a prompt for the local agent while no local model is chosen.
BridgeSurfaceMessage localModelRequiredMessage(const BridgeSurfaceMessage& localModelList);

// The panel that registers and picks OpenAI-compatible endpoints.
BridgeSurfaceMessage localModelCatalogMessage(const QList<LocalLLMModelCatalogEntry>& configuredModels);

} // namespace corvane
