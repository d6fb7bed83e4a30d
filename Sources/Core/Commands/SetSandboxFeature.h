#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/set_sandbox" and the "sandbox:<mode>" buttons: the sandbox the Codex agent runs in, whatever agent is
// in force.
class SetSandboxFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
