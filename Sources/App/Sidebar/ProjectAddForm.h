#pragma once

#include "Projects/RemoteProject.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// The add-project form behind the project-add sheet: its two fields, its error and notice lines, and the
// one folder the user has been warned about as already registered. Submitting answers with the command
// to run, or with nothing and a line for the user.
struct ProjectAddForm {
    QString path;
    QString name;
    std::optional<QString> error;  // localised
    std::optional<QString> notice; // localised
    // The normalised path of the last duplicate warning: submitting that folder again goes through.
    std::optional<QString> duplicateConfirmationPath;

    // Opening the sheet starts from an empty form.
    void reset();
    // Closing keeps what was typed for the next look, but not the messages.
    void clearMessages();
    // A folder taken from the folder chooser; a typed name is kept, a blank one becomes the folder's.
    void applyPickedFolder(const QString& folderPath);
    // "/project_add <path>" or "/project_add <path> | <name>" with the path as typed (trimmed); nothing
    // when the form refuses the path or warns about a duplicate first.
    std::optional<QString> submit(const QList<RemoteProject>& registered);
};

} // namespace corvane
