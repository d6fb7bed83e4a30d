#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/run <command line>": runs one shell command in the selected project's folder and answers with its
// exit status and the cleaned, cut output. Off unless the user allowed shell commands; one shell job at
// a time. Without a command line it asks for one as the chat's next text.
class RunFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;
};

// "exit: <code>" with the time-out notice and both streams, each cleaned of terminal control and cut.
QString shellRunResultText(const ShellCommandResult& result);

} // namespace corvane
