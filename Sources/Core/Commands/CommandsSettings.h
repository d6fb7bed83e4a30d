#pragma once

#include "Platform/Setting.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The settings the command features read besides the bridge configuration: where the Claude CLI was
// installed by hand.
struct CommandsSettings {
    static inline const Setting<QString> claudeExecutablePath{"claude.executablePath"};

    static QStringList keys() { return {claudeExecutablePath.name()}; }
};

} // namespace corvane
