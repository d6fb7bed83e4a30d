#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/scripts", "/commands" (the list to paste into BotFather) and the scripts panel's page, remove and
// BotFather buttons. Running and registering scripts are features of their own.
class ScriptsFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
