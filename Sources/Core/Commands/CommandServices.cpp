/*
 * Turns a project selection's action into its audit text; a value outside the enumerators gives a
 * null string.
 */
#include "Commands/CommandServices.h"

namespace corvane {

QString toString(ProjectSelectionAction action) {
    switch (action) {
    case ProjectSelectionAction::projectUse:
        return QStringLiteral("project_use");
    case ProjectSelectionAction::projectPicker:
        return QStringLiteral("project_picker");
    }
    return {};
}

} // namespace corvane
