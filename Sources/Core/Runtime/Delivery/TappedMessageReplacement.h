#pragma once

#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QString>
#include <expected>

namespace corvane {

class ChatOutbox;

// What a tap puts in the place of a Telegram message: the message edited to `text` with the replacement's
// buttons, then the replacement's follow-up texts and its attachments as documents below it, all queued in
// the chat's outbox at once (on disk, in that order, before anything is awaited) and so tried again
// through a flood or an outage like every other message. An edit that changes nothing is no failure;
// the first refusal for good is returned with Telegram's description once every piece has ended.
QCoro::Task<std::expected<void, QString>> replaceTappedMessage(ChatOutbox& outbox, QString token,
                                                               QString chatID, qint64 messageID, QString text,
                                                               BridgeSurfaceMessage replacement);

} // namespace corvane
