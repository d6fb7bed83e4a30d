/*
 * Translates between a plan's status and its word in both directions through one shared table, so
 * a new status needs its word added here once for writing and reading alike.
 */
#include "TaskPlans/TaskPlanItem.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {

constexpr EnumTexts<TaskPlanStatus, 6> statusTexts{{{
    {TaskPlanStatus::draft, "draft"},
    {TaskPlanStatus::running, "running"},
    {TaskPlanStatus::paused, "paused"},
    {TaskPlanStatus::stopped, "stopped"},
    {TaskPlanStatus::complete, "complete"},
    {TaskPlanStatus::cancelled, "cancelled"},
}}};

} // namespace

QString toString(TaskPlanStatus status) {
    return statusTexts.text(status);
}

std::optional<TaskPlanStatus> parseTaskPlanStatus(const QString& word) {
    return statusTexts.parse(word);
}

} // namespace corvane
