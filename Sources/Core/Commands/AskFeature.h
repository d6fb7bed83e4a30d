#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// A plain text is a prompt for the selected agent in the selected project. An empty one makes the bridge
// wait for the prompt as the chat's next text.
class AskFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;
};

} // namespace corvane
