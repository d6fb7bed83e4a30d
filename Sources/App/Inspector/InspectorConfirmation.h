#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace corvane {

// A modal question before an action that destroys work. Only the confirming button counts as consent.
struct InspectorConfirmation {
    QString title;
    QString message;
    QString confirmTitle;
    QString cancelTitle;
    bool destructive = false;
};

// Asks the user and answers true only for the confirming button. The window's form shows a modal alert,
// which spins a nested event loop: anything may have changed by the time it returns.
using InspectorConfirmationHandler = std::function<bool(const InspectorConfirmation&)>;

// The window's form: a modal alert over `parent`. Return chooses the confirming button only when the action
// destroys nothing; Escape cancels. The alert may go with its parent while it is open (a quit), which
// answers false.
bool askInAlert(QWidget* parent, const InspectorConfirmation& question);

} // namespace corvane
