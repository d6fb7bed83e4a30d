#pragma once

#include "Commands/BridgeFeature.h"

namespace corvane {

// "ui:cancel", the closing row of every panel: the tapped message keeps its text and loses its buttons,
// and whatever the conversation was waiting for is dropped.
class DismissInlineKeyboardFeature : public BridgeFeature {
public:
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

} // namespace corvane
