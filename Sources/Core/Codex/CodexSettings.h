#pragma once

#include "Platform/Setting.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The settings the Codex area reads.
struct CodexSettings {
    // The user's explicit path to the Codex CLI; blank means look for it.
    static inline const Setting<QString> executablePath{"codex.executablePath"};

    static QStringList keys() { return {executablePath.name()}; }
};

} // namespace corvane
