#pragma once

#include "Vocabulary/ModelProvider.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// One model a picker offers: the id sent to the agent and stored, and its label.
struct ProviderModelSelectionOption {
    QString modelID;
    QString displayName;

    bool operator==(const ProviderModelSelectionOption&) const = default;
};

// The models the Codex CLI lists in its cache under `baseDirectory` (the user's home when empty), in the
// CLI's own order; none when the file is missing, undecodable or lists nothing.
std::optional<QList<ProviderModelSelectionOption>> loadCodexModelsCache(const QString& baseDirectory = {});

// The models offered for a model provider, with the current model first when it is not among them.
// Empty for the providers whose model the user types.
QList<ProviderModelSelectionOption> modelSelectionOptions(ModelProvider provider, const QString& currentModel,
                                                          const QString& baseDirectory = {});

// The model shown as an example: the first offered one, else a fixed id per provider. Never empty.
QString defaultModelID(ModelProvider provider);

} // namespace corvane
