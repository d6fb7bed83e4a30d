/*
 * Turns a confirmation into a two-button question sheet, cancel first and confirm second, and
 * reduces the chosen index to a yes or no.
 */
#include "Inspector/InspectorConfirmation.h"

#include "Kit/QuestionSheet.h"

namespace corvane {

bool askInAlert(QWidget* parent, const InspectorConfirmation& question) {
    using Kind = QuestionChoice::Kind;
    const std::optional<qsizetype> answer = QuestionSheet::ask(
        parent, {.objectName = QStringLiteral("inspectorConfirmation"),
                 .title = question.title,
                 .message = question.message,
                 .choices = {{question.cancelTitle, QStringLiteral("cancelButton"), Kind::cancel},
                             {question.confirmTitle, QStringLiteral("confirmButton"),
                              question.destructive ? Kind::destructive : Kind::plain}},
                 .defaultChoice = question.destructive ? 0 : 1});
    // Confirm is index 1; cancel gives 0, and an empty optional also compares unequal to 1.
    return answer == 1;
}

} // namespace corvane
