#pragma once

#include "Platform/Setting.h"

#include <QStringList>

namespace corvane {

// Which of the sidebar's sections are open; every window shares them and they outlive a restart.
struct SidebarSettings {
    static inline const Setting<bool> contextExpanded{"app.sidebar.contextExpanded", true};
    static inline const Setting<bool> projectsExpanded{"app.sidebar.projectsExpanded", true};
    static inline const Setting<bool> providersExpanded{"app.sidebar.providersExpanded", true};
    static inline const Setting<bool> commandsExpanded{"app.sidebar.commandsExpanded", true};
    static inline const Setting<bool> surfacesExpanded{"app.sidebar.surfacesExpanded", true};

    static QStringList keys() {
        return {contextExpanded.name(), projectsExpanded.name(), providersExpanded.name(),
                commandsExpanded.name(), surfacesExpanded.name()};
    }
};

} // namespace corvane
