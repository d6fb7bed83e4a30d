#pragma once

#include "Platform/Setting.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The registered OpenAI-compatible endpoints and the local models used lately.
struct EndpointsSettings {
    // A JSON list of endpoint entries, newest first.
    static inline const Setting<QString> localLLMConfiguredModels{"localLLM.configuredModelsJSON"};
    // A JSON list of model names, newest first.
    static inline const Setting<QString> localLLMRecentModels{"localLLM.recentModelsJSON"};

    static QStringList keys() { return {localLLMConfiguredModels.name(), localLLMRecentModels.name()}; }
};

} // namespace corvane
