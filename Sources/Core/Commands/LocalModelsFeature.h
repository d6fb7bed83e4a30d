#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// Registers, selects and removes local OpenAI-compatible models from the buttons of the local model
// catalogue panel and the configuration typed in reply. No slash command of its own; it keeps nothing and
// reaches the model store only through the command services.
class LocalModelsFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;
};

} // namespace corvane
