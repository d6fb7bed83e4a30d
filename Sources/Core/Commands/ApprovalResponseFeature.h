#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "ap:<key>:<option>", the buttons of an agent's approval request or question: the agent gets the
// option's decision and the question turns into a record of what was chosen, without buttons.
class ApprovalResponseFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
