#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "ppi:<key>:<option>", a choice that an agent's progress output offered: the chosen text becomes the
// next prompt, with the offering text as its context.
class ProviderProgressInputResponseFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
