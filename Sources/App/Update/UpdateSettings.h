#pragma once

#include "Platform/Setting.h"

#include <QStringList>

namespace corvane {

// The self-update's own settings.
struct UpdateSettings {
    // Gates the main windows' automatic checks and their update alert; the About window and the
    // settings window's check button ignore it.
    static inline const Setting<bool> autoUpdateChecksEnabled{"app.autoUpdateChecksEnabled", true};

    static QStringList keys() { return {autoUpdateChecksEnabled.name()}; }
};

} // namespace corvane
