#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/set_reasoning" and its buttons: the reasoning effort passed to the Codex agent. Refused while another
// agent is in force.
class SetReasoningFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
