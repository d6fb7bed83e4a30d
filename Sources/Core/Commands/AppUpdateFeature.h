#pragma once

#include "Commands/AppUpdateCheckResult.h"
#include "Commands/BridgeFeature.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

namespace corvane {

// "/update" asks the application's update service for a newer build and offers to install it; its two
// buttons install (the service relaunches the program) or postpone. Where the program has no update
// service of its own, the runtime's built-in one says so and the answer shows that like any result.
class AppUpdateFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;

    static BridgeSurfaceMessage checkResultMessage(const CorvaneAppUpdateCheckResult& result,
                                                   const QString& currentBuild);
};

} // namespace corvane
