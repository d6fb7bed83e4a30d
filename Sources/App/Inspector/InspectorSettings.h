#pragma once

#include "Platform/Setting.h"

#include <QStringList>

namespace corvane {

// The inspector's own settings. Only the chosen tab outlives the pane; everything else starts afresh.
struct InspectorSettings {
    // "files", "git" or "terminal"; any other text shows the files tab and stays as it is.
    static inline const Setting<QString> selectedTab{"app.inspector.selectedTab", "files"};

    static QStringList keys() { return {selectedTab.name()}; }
};

} // namespace corvane
