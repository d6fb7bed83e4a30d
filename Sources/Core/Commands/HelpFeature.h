#pragma once

#include "Commands/BridgeFeature.h"
#include "Vocabulary/BridgeCommandSurface.h"

#include <QString>

namespace corvane {

// The command list of a surface, a note on plain-text prompts, tips and the build stamp.
QString helpText(BridgeCommandSurface surface);

// "/help": answers the help text of the surface and clears whatever the chat was waiting for, which makes
// it the way out of any pending question.
class HelpFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
};

} // namespace corvane
