#pragma once

#include "Commands/BridgeCommandOutput.h"
#include "Commands/CommandContext.h"
#include "Commands/CommandError.h"
#include "Vocabulary/CallbackAction.h"
#include "Vocabulary/PendingInput.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QCoroTask>
#include <expected>
#include <optional>

namespace corvane {

// A handler's answer: an output, none (nothing to say: the next feature is asked), or an error that ends
// the dispatch.
using CommandResult = std::expected<std::optional<BridgeCommandOutput>, CommandError>;

// One chat command feature. The claim tests look only at the command or the action, never suspend and
// change nothing; the handlers run on the main thread and may suspend. Every operation defaults to "not
// mine", so a feature implements only what it uses. A feature keeps no reference to the runtime: what it
// needs comes through the context, and what it changes goes back as side effects.
class BridgeFeature {
public:
    virtual ~BridgeFeature();

    virtual bool canHandle(const TelegramBridgeCommand& command) const;
    virtual QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context);
    virtual bool canHandle(const CallbackAction& action) const;
    virtual QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context);
    virtual QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                          const CommandContext& context);
};

} // namespace corvane
