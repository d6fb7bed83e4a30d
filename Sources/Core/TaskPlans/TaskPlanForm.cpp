/*
 * Holds the rows of the form for a new task plan and turns them into the text of a /task_plan
 * command. Rows are addressed by their generated id, and an id that matches no row changes no
 * title or profile. The form starts with one row and refuses to remove the last, so there is
 * always one to fill in.
 */
#include "TaskPlans/TaskPlanForm.h"

#include <QStringList>

namespace corvane {

TaskPlanForm::TaskPlanForm(WorkProfile initialProfile) : m_initialProfile(std::move(initialProfile)) {
    m_tasks.append(TaskPlanFormTask{QUuid::createUuid(), QString(), m_initialProfile});
}

void TaskPlanForm::setTitle(const QUuid& id, const QString& title) {
    for (TaskPlanFormTask& task : m_tasks)
        if (task.id == id)
            task.title = title;
}

void TaskPlanForm::setProfile(const QUuid& id, const WorkProfile& profile) {
    for (TaskPlanFormTask& task : m_tasks)
        if (task.id == id)
            task.profile = profile;
}

void TaskPlanForm::addTask() {
    m_tasks.append(TaskPlanFormTask{QUuid::createUuid(), QString(), m_initialProfile});
    m_focusedTaskID = m_tasks.last().id;
}

void TaskPlanForm::removeTask(const QUuid& id) {
    if (m_tasks.size() < 2)
        return;
    m_tasks.removeIf([&](const TaskPlanFormTask& task) { return task.id == id; });
    // The focus goes to the first row whichever one was removed, so it cannot stay on a row that
    // is gone.
    focusFirstTask();
}

void TaskPlanForm::focusFirstTask() {
    m_focusedTaskID = m_tasks.isEmpty() ? std::nullopt : std::optional<QUuid>(m_tasks.first().id);
}

QString TaskPlanForm::commandText() const {
    QStringList rows;
    for (const TaskPlanFormTask& task : m_tasks) {
        const QString title = task.title.trimmed();
        // Rows without a title are left out; if none remains, the result is empty rather than a
        // bare command.
        if (!title.isEmpty())
            rows << QStringLiteral("[profile:") + task.profile.id + QStringLiteral("] ") + title;
    }
    if (rows.isEmpty())
        return {};
    QStringList lines{QStringLiteral("/task_plan")};
    if (m_autoApproveRequests)
        lines << QStringLiteral("--auto-approve");
    // One row titled Fix login with profile id x and auto-approval gives three lines: /task_plan,
    // --auto-approve and [profile:x] Fix login.
    return (lines + rows).join(QLatin1Char('\n'));
}

bool opensTaskPlanForm(const QString& typed) {
    // Only the bare command opens the form; with anything after it the text does not match.
    return typed.trimmed() == QLatin1String("/task_plan");
}

} // namespace corvane
