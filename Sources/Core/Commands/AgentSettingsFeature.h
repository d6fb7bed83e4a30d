#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/agent_settings" and every "agent:" button: the hub that sums up the active agent's settings, the
// pickers it opens in its place, and the provider's own settings commands.
class AgentSettingsFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
