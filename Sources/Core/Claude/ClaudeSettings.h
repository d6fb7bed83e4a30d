#pragma once

#include "Platform/Setting.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The settings the Claude area reads.
struct ClaudeSettings {
    // The user's explicit path to the Claude CLI; blank means look for it.
    static inline const Setting<QString> executablePath{"claude.executablePath"};

    static QStringList keys() { return {executablePath.name()}; }
};

} // namespace corvane
