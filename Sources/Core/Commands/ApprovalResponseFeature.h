#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "ap:<key>:<option>", the buttons of an agent's approval request or question: the agent gets the
// option's decision. The question itself shows what was chosen wherever it is shown; the tapped message is
// left to that, so a tap that answers nothing changes nothing.
class ApprovalResponseFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
