#pragma once

#include "Inspector/InspectorSettings.h"
#include "Platform/Setting.h"

#include <QStringList>

namespace corvane {

// The main window's own settings.
struct ShellSettings {
    // Read at the first appearance of a window: start polling without being asked.
    static inline const Setting<bool> autoStartBridge{"telegram.autoStartBridge", false};
    // The conversation page's zoom, 0.82 to 1.24.
    static inline const Setting<double> viewScale{"app.viewScale", 1.0};
    static inline const Setting<QString> conversationBackground{"app.conversationBackground", "standard"};
    static inline const Setting<bool> inspectorVisible{"app.inspector.visible", false};
    static inline const Setting<double> inspectorWidth{"app.inspector.width", 340.0};
    // Written by the window when a script asks for the terminal; the inspector owns it.
    static inline const Setting<QString>& inspectorSelectedTab = InspectorSettings::selectedTab;

    // The default models of Codex and Claude Code on their own model providers, which the settings
    // window edits; the runtime builds these keys from the agent's name.
    static inline const Setting<QString> codexDefaultModel{"codex.defaultModel"};
    static inline const Setting<QString> claudeDefaultModel{"claude.defaultModel"};

    static QStringList keys() {
        return {autoStartBridge.name(),  viewScale.name(),      conversationBackground.name(),
                inspectorVisible.name(), inspectorWidth.name(), inspectorSelectedTab.name()};
    }
};

} // namespace corvane
