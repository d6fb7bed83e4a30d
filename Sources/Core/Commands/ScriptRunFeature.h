#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// Runs the user's script commands: a typed slash name, "/command_run <query> [arguments]", a run button
// of the scripts panel, and the execution-target buttons of an ask-mode command. The run itself belongs
// to the runtime; this feature picks the command and the path.
class ScriptRunFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

// The answer while another shell job runs; a run that finds the shell taken says the same.
extern const QString shellBusyText;

} // namespace corvane
