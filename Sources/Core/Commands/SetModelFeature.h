#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/set_model", the model pickers' buttons and the model id typed after "Manual input": sets or clears the
// model of the agent in force.
class SetModelFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;
};

// The answers the agent settings hub shares.
BridgeCommandOutput modelClearedOutput(AgentProvider agent, std::optional<QString> toast,
                                       BridgeCommandOutput::Presentation presentation);

} // namespace corvane
