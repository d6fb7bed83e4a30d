#pragma once

#include "Commands/BridgeFeature.h"
#include "Projects/RemoteProject.h"
#include "TaskPlans/TaskPlanItem.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

class TaskPlanRuns;

// The project the bridge has selected, by the exact upper-case id text the store keeps; none when the
// selection is empty or names no project.
std::optional<RemoteProject> selectedTaskPlanProject(const CommandContext& context);

// A task list the user wrote becomes a new "running" plan file, driven at once until the loop ends; the
// answer is the loop's message. A list without tasks asks for it again. Fails when the file cannot be
// written.
QCoro::Task<CommandResult> startTaskPlan(QString text, CommandContext context, TaskPlanRuns& runs);

// The agent turns the user's goal into a checklist, written as a "draft" plan file and shown with a run
// and a cancel button. Flag lines of the goal choose auto-approval; any in the agent's answer are not
// tasks and choose nothing. Fails when the file cannot be written.
QCoro::Task<CommandResult> draftTaskPlan(QString goal, CommandContext context);

QString taskPlanDraftPrompt(const QString& goal, const RemoteProject& project);
BridgeSurfaceMessage taskPlanDraftMessage(const QString& planFile, const RemoteProject& project,
                                          const QList<TaskPlanItem>& items);

} // namespace corvane
