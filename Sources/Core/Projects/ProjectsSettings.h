#pragma once

#include "Platform/Setting.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace corvane {

// The settings of the project registry. The selected agent ("bridge.selectedProvider") belongs to the
// bridge configuration and lives in VocabularySettings.
struct ProjectsSettings {
    // The registered projects, as one compact JSON array.
    static inline const Setting<QString> projectsJSON{"bridge.projectsJSON"};
    static inline const Setting<QString> selectedProjectID{"bridge.selectedProjectID"};
    // The selected project of each agent, as one compact JSON object.
    static inline const Setting<QString> selectedProjectIDsByProviderJSON{
        "bridge.selectedProjectIDsByProviderJSON"};

    // Every stored list that did not decode, as it stood, kept here before a save replaced it: a hand
    // edit that broke one element would otherwise take every project with it.
    static inline const Setting<QJsonValue> unreadableProjectsJSON{"bridge.unreadableProjectsJSON"};

    // Written by older versions, read once when the newer keys are missing.
    static inline const Setting<QString> legacyProjectsJSON{"codex.projectsJSON"};
    static inline const Setting<QString> legacySelectedProjectID{"codex.selectedProjectID"};

    static QStringList keys() {
        return {
            projectsJSON.name(),           selectedProjectID.name(),  selectedProjectIDsByProviderJSON.name(),
            unreadableProjectsJSON.name(), legacyProjectsJSON.name(), legacySelectedProjectID.name()};
    }
};

} // namespace corvane
