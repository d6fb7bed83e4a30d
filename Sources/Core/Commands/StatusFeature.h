#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/status": a plain report of the bridge, the same on every surface. The window's full status message
// is this report with the status panel's buttons.
class StatusFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;

    // Where the agents' programs were found; nothing for one found nowhere.
    struct ProgramPaths {
        std::optional<QString> codex;
        std::optional<QString> claude;
    };
    // Looks both programs up afresh (the Codex CLI first), off the main thread, then builds the report.
    static QCoro::Task<QString> statusText(CommandContext context);
    static QString statusText(const CommandContext& context, const ProgramPaths& programs);
};

} // namespace corvane
