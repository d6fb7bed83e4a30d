#pragma once

#include "Commands/BridgeFeature.h"

#include <QCoroTask>
#include <QString>

namespace corvane {

class TaskPlanRuns;

// Continues a plan from its file: the one named (inside the project's plan folder only, whatever its
// status) or, for an empty argument or "latest", the newest unfinished one. The loop starts afresh from the
// first open item with the file's own auto-approve setting, which the answer shows. A plan another loop is
// driving is not driven twice. Fails only when the plan folder cannot be listed.
QCoro::Task<CommandResult> resumeTaskPlan(QString argument, CommandContext context, TaskPlanRuns& runs);

// The answer to a start of a plan that a loop is already driving.
QString taskPlanAlreadyRunningText(const QString& displayPath);

} // namespace corvane
