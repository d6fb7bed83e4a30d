#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/cancel": stops what runs for the user and drops what the chat waits for. The feature only asks; the
// runtime applies the three effects after it answers.
class CancelFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
};

} // namespace corvane
