#pragma once

#include "Commands/BridgeFeature.h"

#include <QString>

namespace corvane {

struct BridgeConfig;
struct TelegramMessage;

// "/chat_info": what the bot sees of the chat and the sender, and whether they match the settings, so
// that a user can copy the chat id and find why a group stays silent. Any chat may ask.
class ChatInfoFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;

    static QString report(const TelegramMessage& message, const BridgeConfig& config);
};

} // namespace corvane
