/*
 * Gathers file changes by path, a later one replacing the earlier, until one call takes them all.
 */
#include "Telegram/TelegramChatState.h"

namespace corvane {

void TelegramChatState::recordFileChange(const BridgeFileChangeSummary& change) {
    m_pendingFileChanges.insert(change.path, change);
}

QHash<QString, BridgeFileChangeSummary> TelegramChatState::takePendingFileChanges() {
    return std::exchange(m_pendingFileChanges, {});
}

} // namespace corvane
