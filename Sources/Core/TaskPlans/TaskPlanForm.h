#pragma once

#include "Vocabulary/WorkProfile.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// One row of the task plan form.
struct TaskPlanFormTask {
    QUuid id = QUuid::createUuid();
    QString title{};
    WorkProfile profile{};

    bool operator==(const TaskPlanFormTask&) const = default;
};

// What the desktop window's task plan form holds while it is shown: rows of tasks with their own work
// profiles and the auto-approve choice. It talks to no service; Start hands its command text to the window's
// ordinary input, so a plan from the form takes the same road as one typed in a chat.
class TaskPlanForm {
public:
    explicit TaskPlanForm(WorkProfile initialProfile);

    const WorkProfile& initialProfile() const { return m_initialProfile; }
    const QList<TaskPlanFormTask>& tasks() const { return m_tasks; }
    bool autoApproveRequests() const { return m_autoApproveRequests; }
    std::optional<QUuid> focusedTaskID() const { return m_focusedTaskID; }

    void setTitle(const QUuid& id, const QString& title);
    void setProfile(const QUuid& id, const WorkProfile& profile);
    void setAutoApproveRequests(bool on) { m_autoApproveRequests = on; }
    void setFocusedTaskID(std::optional<QUuid> id) { m_focusedTaskID = id; }

    // A new row always starts with the form's initial profile, not the last row's.
    void addTask();
    // The last row stays: a form with one row removes nothing.
    void removeTask(const QUuid& id);
    void focusFirstTask();
    bool canRemove() const { return m_tasks.size() > 1; }

    // "/task_plan", "--auto-approve" when chosen, then "[profile:<id>] <title>" per row with a title, one
    // a line; empty while no row has a title, so Start stays disabled.
    QString commandText() const;
    bool canStart() const { return !commandText().isEmpty(); }

private:
    WorkProfile m_initialProfile;
    QList<TaskPlanFormTask> m_tasks;
    bool m_autoApproveRequests = false;
    std::optional<QUuid> m_focusedTaskID;
};

// Whether text typed into the window's composer asks for the form instead of being sent: "/task_plan" and
// nothing else, blanks around it aside. In capitals, or with a list after it, it goes out as a command.
bool opensTaskPlanForm(const QString& typed);

} // namespace corvane
