#include "Inspector/InspectorConfirmation.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace corvane {

bool askInAlert(QWidget* parent, const InspectorConfirmation& question) {
    // On the heap: the window may go while the question is open, taking the alert with it.
    QPointer<QMessageBox> alert =
        new QMessageBox(QMessageBox::Warning, question.title, question.title, QMessageBox::NoButton, parent);
    alert->setObjectName(QStringLiteral("inspectorConfirmation"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(question.message);
    auto* confirmButton = alert->addButton(
        question.confirmTitle, question.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    auto* cancelButton = alert->addButton(question.cancelTitle, QMessageBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    alert->setDefaultButton(question.destructive ? cancelButton : confirmButton);
    alert->setEscapeButton(cancelButton);
    alert->exec();
    if (!alert)
        return false;
    const bool agreed = alert->clickedButton() == confirmButton;
    delete alert.data();
    return agreed;
}

} // namespace corvane
