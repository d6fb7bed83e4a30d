#pragma once

#include "Commands/BridgeFeature.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/WorkProfile.h"

#include <QString>
#include <optional>
#include <variant>

namespace corvane {

// "/profile" lists the work profiles with the selected one marked; "/profile <name>" and the panel's
// buttons select one. The runtime stores the choice when it applies the side effects, so the answer marks
// the new choice itself rather than waiting for the stored one.
class ProfileFeature : public BridgeFeature {
public:
    struct Selected {
        QString profileID;
    };
    struct Unmatched {
        QString text;
    };
    using Result = std::variant<Selected, Unmatched>;

    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;

    static BridgeSurfaceMessage profileListMessage(const CommandContext& context,
                                                   const std::optional<QString>& selectedID,
                                                   const std::optional<Result>& result);
    static QString resultLine(const Result& result);
};

} // namespace corvane
