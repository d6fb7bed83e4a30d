#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// The two buttons of the Codex CLI update offer: run the update (the answer waits for its report) or skip.
class CodexUpdateFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
