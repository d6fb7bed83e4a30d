#pragma once

#include "TaskPlans/TaskPlanForm.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace corvane {

// The task-plan form as a sheet over the window: one row per task with its title and work profile, the
// auto-approve choice, Cancel and Start. Start hands the form's command text on and closes the sheet;
// every presentation is a fresh form.
class TaskPlanSheet : public QDialog {
    Q_OBJECT
public:
    explicit TaskPlanSheet(const WorkProfile& initialProfile, QWidget* parent = nullptr);

    const TaskPlanForm& form() const { return m_form; }

signals:
    void submitted(const QString& commandText);
    void cancelled();

private:
    void rebuildRows();
    void updateStart();

    TaskPlanForm m_form;
    QVBoxLayout* m_rows;
    QCheckBox* m_autoApprove;
    QPushButton* m_start;
};

} // namespace corvane
