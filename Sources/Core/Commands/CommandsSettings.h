#pragma once

#include "Platform/Setting.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The settings the command features read besides the bridge configuration: the registered local
// endpoints and models.
struct CommandsSettings {
    // A JSON list of endpoint entries.
    static inline const Setting<QString> localLLMConfiguredModels{"localLLM.configuredModelsJSON"};
    // A JSON list of model ids, newest first.
    static inline const Setting<QString> localLLMRecentModels{"localLLM.recentModelsJSON"};

    static QStringList keys() { return {localLLMConfiguredModels.name(), localLLMRecentModels.name()}; }
};

} // namespace corvane
