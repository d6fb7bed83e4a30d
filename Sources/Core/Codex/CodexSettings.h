#pragma once

#include "Platform/Setting.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The settings the Codex area reads.
struct CodexSettings {
    // The user's explicit path to the Codex CLI; blank means look for it.
    static inline const Setting<QString> executablePath{"codex.executablePath"};
    // How long a run waits while Codex retries a model service it cannot reach, without any other sign
    // of progress, before it gives up. Codex itself retries a network failure for ever.
    static inline const Setting<double> modelServiceWaitLimitSeconds{"codex.modelServiceWaitLimitSeconds",
                                                                     180.0};

    static QStringList keys() { return {executablePath.name(), modelServiceWaitLimitSeconds.name()}; }
};

} // namespace corvane
