#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/project_add <path> | <name>" in one line, or the dialogue that asks for the path and then the name.
// The dialogue's only state is the chat's pending input.
class ProjectAddFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;
};

} // namespace corvane
