/*
 * Decides whether a conversation may answer a question asked in another one.
 */
#include "Runtime/AnsweringConversation.h"

#include "Runtime/BridgeRuntimeModel.h"

namespace corvane {

bool mayAnswerFrom(const QString& conversationID, const QString& askedIn, const QString& configuredChatID) {
    if (conversationID == askedIn || conversationID == BridgeRuntimeModel::appSurfaceChatID)
        return true;
    const bool askedLocally =
        askedIn == BridgeRuntimeModel::appSurfaceChatID || askedIn == BridgeRuntimeModel::cliSurfaceChatID;
    // Only questions asked in the window or the CLI open up to the configured chat; a blank
    // setting matches nothing.
    return askedLocally && !configuredChatID.trimmed().isEmpty() &&
           conversationID == configuredChatID.trimmed();
}

} // namespace corvane
