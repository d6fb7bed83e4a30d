#pragma once

#include "Vocabulary/Conversation.h"

#include <QString>

namespace corvane {

// Whether a reply or a tap from `from` may answer a question asked in `askedIn`. The window and
// the configured Telegram chat show each other's questions; any other conversation holds a copied or
// forwarded keyboard of a question that was never asked there.
bool mayAnswerFrom(const Conversation& from, const Conversation& askedIn, const QString& configuredChatID);

} // namespace corvane
