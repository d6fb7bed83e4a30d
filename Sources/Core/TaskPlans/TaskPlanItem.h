#pragma once

#include "Vocabulary/WorkProfile.h"

#include <QString>
#include <optional>

namespace corvane {

// One checklist line of a plan: the task, the work profile it is sent under, and whether it is ticked.
struct TaskPlanItem {
    QString title{}; // trimmed, never empty
    WorkProfile profile = WorkProfile::defaultProfile();
    bool isComplete = false;

    bool operator==(const TaskPlanItem&) const = default;
};

// Turns in a row that left the plan file untouched on the same task, under the same profile, for the same
// reason. Two of them mean the agent is stuck.
struct TaskPlanStalledAttempt {
    QString taskTitle{};
    QString profileID{};
    QString reason{};
    qint64 count = 1;

    bool operator==(const TaskPlanStalledAttempt&) const = default;
};

// The word on a plan's "Status: " line. "complete", "cancelled" and "draft" end a plan for the search for
// one to resume; the others leave it resumable.
enum class TaskPlanStatus { draft, running, paused, stopped, complete, cancelled };
QString toString(TaskPlanStatus status);
std::optional<TaskPlanStatus> parseTaskPlanStatus(const QString& word);

} // namespace corvane
