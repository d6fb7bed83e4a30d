#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// The status panel's buttons. Refresh redraws the panel in place (in Telegram the tapped message becomes
// the chat's panel); Providers, Projects and Scripts open their panels below it and change nothing.
class StatusPanelFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
