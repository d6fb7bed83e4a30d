#pragma once

#include "Commands/BridgeFeature.h"
#include "Commands/CommandServices.h"

namespace corvane {

// "/cancel": stops what runs for the user and drops what the chat waits for. The feature only asks; the
// runtime applies the three effects after it answers.
class CancelFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;

    // The answer: what the cancel ends, as it is when the cancel comes.
    static QString answerText(CommandServices::Ask::CancelScope scope, const QString& pickedAgent);
    static inline const QString nothingRunningText = QStringLiteral("Nothing is running.");
};

} // namespace corvane
