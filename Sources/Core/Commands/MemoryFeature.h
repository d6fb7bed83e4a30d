#pragma once

#include "Commands/BridgeFeature.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QString>
#include <optional>

namespace corvane {

// "/memory": the selected project's memory as the user sees it. The panel says which project is selected;
// its buttons show the memory index and export the whole memory as one file (into the user's private
// temporary folder, then attached to the answer); "/memory <query>" searches it, and "/memory usage"
// shows the built-in file-delivery instructions. It only reads and exports; agents write the memory.
class MemoryFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;

    static BridgeSurfaceMessage rootMessage(const CommandContext& context, bool noProjectHint);
    static QString usageText();
};

} // namespace corvane
