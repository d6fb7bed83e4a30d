#include "Telegram/TelegramCallbackAccessPolicy.h"

#include "Vocabulary/BridgeConfig.h"

namespace corvane {

TelegramCallbackAccessDecision TelegramCallbackAccessPolicy::decide(const TelegramCallbackQuery& query,
                                                                    const BridgeConfig& config) const {
    if (!query.message)
        return {TelegramCallbackAccessDecision::UnsupportedCallback{}};
    const QString chatID = QString::number(query.message->chat.id);
    const QString configuredChatID = config.chatID.trimmed();
    // With no chat configured there is nobody whose buttons these are: fail closed rather than let any
    // chat's taps act.
    if (configuredChatID.isEmpty() || chatID != configuredChatID)
        return {TelegramCallbackAccessDecision::Ignored{}};
    if (!config.allowsUser(query.from.id))
        return {TelegramCallbackAccessDecision::Ignored{}};
    const auto action = query.data ? CallbackAction::fromData(*query.data) : std::nullopt;
    if (!action)
        return {TelegramCallbackAccessDecision::UnknownAction{}};
    return {TelegramCallbackAccessDecision::Allowed{*query.message, chatID, *action}};
}

} // namespace corvane
