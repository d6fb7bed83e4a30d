#pragma once

#include "Commands/BridgeCommandOutput.h"
#include "Commands/CommandContext.h"

#include <QCoroTask>
#include <QString>

namespace corvane {

class TaskPlanRuns;

// The two buttons of a proposed plan. The draft id is the plan's file name, and the file's "draft" status
// is what keeps it pending: running switches it to "running" before the first suspension, so a second tap
// finds it no longer pending. Neither fails; every problem is answered.
QCoro::Task<BridgeCommandOutput> runTaskPlanDraft(QString draftID, CommandContext context,
                                                  TaskPlanRuns& runs);
BridgeCommandOutput cancelTaskPlanDraft(const QString& draftID, const CommandContext& context);

} // namespace corvane
