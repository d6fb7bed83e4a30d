/*
 * Turns the typed folder and name into a /project_add command, or into a line that tells the user
 * why not. submit checks the trimmed path first, then compares its normalised form with the
 * registered projects: a match is held back once and let through when the same folder is submitted
 * again. That second pass rests on duplicateConfirmationPath, which lasts between submits until
 * clearMessages drops it.
 */
#include "Sidebar/ProjectAddForm.h"

#include "Localization/LocalizedText.h"
#include "Projects/RemoteProjectStore.h"

#include <QFileInfo>

namespace corvane {

void ProjectAddForm::reset() {
    path.clear();
    name.clear();
    clearMessages();
}

void ProjectAddForm::clearMessages() {
    error.reset();
    notice.reset();
    duplicateConfirmationPath.reset();
}

void ProjectAddForm::applyPickedFolder(const QString& folderPath) {
    path = folderPath;
    // A name of blanks counts as none: with only spaces typed, /home/a/site gives the name "site".
    // A typed name is left alone.
    if (name.trimmed().isEmpty())
        name = QFileInfo(folderPath).fileName();
    clearMessages();
}

std::optional<QString> ProjectAddForm::submit(const QList<RemoteProject>& registered) {
    const QString trimmedPath = path.trimmed();
    const QString trimmedName = name.trimmed();
    if (trimmedPath.isEmpty()) {
        clearMessages();
        error = localizedText(QStringLiteral("sidebar.addProject.error.noDirectory"));
        return std::nullopt;
    }
    // The command separates the path from the name with " | ": a bar inside the path would split it.
    if (trimmedPath.contains(QLatin1Char('|'))) {
        clearMessages();
        error = localizedText(QStringLiteral("sidebar.addProject.error.pipe"));
        return std::nullopt;
    }
    const QString normalised = RemoteProjectStore::normalizedPath(trimmedPath);
    for (const RemoteProject& project : registered) {
        if (project.path != normalised)
            continue;
        // An optional without a value differs from any string, so the first submit of a registered
        // folder warns. A different registered folder submitted next differs too and gets its own
        // warning.
        if (duplicateConfirmationPath != normalised) {
            error.reset();
            notice = localizedText(QStringLiteral("sidebar.addProject.duplicateNotice"),
                                   QStringLiteral("App"), {project.name});
            duplicateConfirmationPath = normalised;
            return std::nullopt;
        }
        break;
    }
    QString command = QStringLiteral("/project_add ") + trimmedPath;
    if (!trimmedName.isEmpty())
        command += QStringLiteral(" | ") + trimmedName;
    // This drops the confirmation as well, so submitting the same registered folder later warns
    // again.
    clearMessages();
    return command;
}

} // namespace corvane
