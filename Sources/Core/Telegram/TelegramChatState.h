#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QHash>
#include <QString>
#include <optional>
#include <utility>

namespace corvane {

// What the Telegram front keeps about one chat: the status panel message the bot edits in place (saved
// across restarts by the runtime) and the file changes reported during the chat's current run. Used on the
// main thread only.
class TelegramChatState {
public:
    std::optional<qint64> statusPanelMessageID() const { return m_statusPanelMessageID; }
    void setStatusPanelMessageID(qint64 messageID) { m_statusPanelMessageID = messageID; }
    void forgetStatusPanel() { m_statusPanelMessageID.reset(); }

    // The newest summary per file path, until they are taken to be announced.
    const QHash<QString, BridgeFileChangeSummary>& pendingFileChanges() const { return m_pendingFileChanges; }
    void recordFileChange(const BridgeFileChangeSummary& change);
    QHash<QString, BridgeFileChangeSummary> takePendingFileChanges();

private:
    std::optional<qint64> m_statusPanelMessageID;
    QHash<QString, BridgeFileChangeSummary> m_pendingFileChanges;
};

} // namespace corvane
