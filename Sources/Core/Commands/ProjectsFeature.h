#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "/projects", "/project_use" and the projects panel's page, select and remove buttons. The registry,
// its order and the audit log live in the project store; the feature only asks the runtime's services.
class ProjectsFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
