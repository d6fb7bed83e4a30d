#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// The "retry without sandbox" button under the reply of a run that the approval or sandbox policy
// stopped: runs that prompt again with approvals and the sandbox bypassed.
class RetryDangerFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
