#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "execution:cancel", the stop button under running or blocked work: the same three effects as /cancel.
class ExecutionCancelFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
