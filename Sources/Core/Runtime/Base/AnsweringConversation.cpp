/*
 * Settles the question by comparing conversations alone, without looking at the question itself.
 */
#include "Runtime/Base/AnsweringConversation.h"

namespace corvane {

bool mayAnswerFrom(const Conversation& from, const Conversation& askedIn, const QString& configuredChatID) {
    if (from == askedIn || from.isWindow())
        return true;
    // A blank setting must match nothing, hence the check for empty after trimming.
    const QString configured = configuredChatID.trimmed();
    return askedIn.isLocal() && !configured.isEmpty() && from == Conversation::telegram(configured);
}

} // namespace corvane
