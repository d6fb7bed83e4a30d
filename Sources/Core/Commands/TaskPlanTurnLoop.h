#pragma once

#include "Commands/CommandContext.h"
#include "Projects/RemoteProject.h"
#include "TaskPlans/TaskPlanItem.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace corvane {

// A plan handed to the turn loop.
struct TaskPlanRun {
    QString planFile;
    RemoteProject project;
    qsizetype itemCount = 0; // sets the turn budget: three turns an item, at least three
    bool autoApproveRequests = false;
};

// Drives the selected agent through the plan one provider turn at a time. The agent ticks items in the
// file itself; before each turn the loop reads the file again and sends the first open item. It ends when
// no item is left open (complete), and pauses when the user cancelled, the agent hit a usage limit, the
// same task made no change to the file twice for the same reason, or the turn budget is used up; an
// unreadable file stops it. The status line says which, and the message tells the chat. Never fails.
QCoro::Task<BridgeSurfaceMessage> runTaskPlanTurns(TaskPlanRun run, CommandContext context);

// What the agent is told each turn; the work profile travels beside it, not in it.
QString taskPlanContinuationPrompt(const QString& planFile, const RemoteProject& project,
                                   const TaskPlanItem& item, qint64 turn);

// The chain of unchanged turns with this candidate added: one longer when it repeats the last attempt
// exactly, else a new chain of one.
TaskPlanStalledAttempt nextStalledAttempt(const std::optional<TaskPlanStalledAttempt>& previous,
                                          const TaskPlanStalledAttempt& candidate);
// The reply in one line, for comparing two replies that differ only in spacing.
QString stallReason(const QString& reply);
// The reply as shown under "Reason:".
QString pausedReplyText(const QString& reply);
// A run's reply that met a usage limit, told under `lead`: its offer as the run made it, buttons and
// reset time once.
BridgeSurfaceMessage limitOffer(const QString& lead, const BridgeSurfaceMessage& reply);

} // namespace corvane
