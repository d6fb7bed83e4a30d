#pragma once

#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QString>
#include <expected>

namespace corvane {

class BridgeLog;
class BridgeMessagePublishing;
class InteractionHosts;
class ChatOutbox;

// The answer to a chat's follow-up question takes the place of the Telegram message that asked it (text
// and buttons), and of its copy in the window. An answer that changes nothing is no failure; any other
// refusal is returned with Telegram's description.
QCoro::Task<std::expected<void, QString>> editQuestionInPlace(ChatOutbox& outbox, InteractionHosts& hosts,
                                                              BridgeMessagePublishing& publishing,
                                                              BridgeLog& log, QString token, QString chatID,
                                                              qint64 messageID, BridgeSurfaceMessage reply);

} // namespace corvane
