#pragma once

#include "Commands/BridgeFeature.h"
#include "Commands/TaskPlanRuns.h"

namespace corvane {

// "/task_plan", "/task_plan_prompt", "/task_plan_resume", the run and cancel buttons of a proposed plan,
// and the task list or goal a chat was asked for. The plans themselves live in their files; what the
// feature holds is which of them a loop is driving right now.
class TaskPlanFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;

private:
    TaskPlanRuns m_runs;
};

} // namespace corvane
