#pragma once

#include "Telegram/TelegramLiveMessage.h"
#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QHash>
#include <QString>
#include <optional>
#include <utility>

namespace corvane {

// What the Telegram front keeps about one chat: the status panel message the bot edits in place (saved
// across restarts by the runtime), the live response and live status messages of a running agent, and
// the file changes reported during the chat's current run. Used on the main thread only.
class TelegramChatState {
public:
    std::optional<qint64> statusPanelMessageID() const { return m_statusPanelMessageID; }
    void setStatusPanelMessageID(qint64 messageID) { m_statusPanelMessageID = messageID; }
    void forgetStatusPanel() { m_statusPanelMessageID.reset(); }

    TelegramLiveMessage& liveResponse() { return m_liveResponse; }
    const TelegramLiveMessage& liveResponse() const { return m_liveResponse; }
    // Only its id, pending text and update task are used: the status shows no text of its own.
    TelegramLiveMessage& liveStatus() { return m_liveStatus; }
    const TelegramLiveMessage& liveStatus() const { return m_liveStatus; }

    // The newest summary per file path, until they are taken to be announced.
    const QHash<QString, BridgeFileChangeSummary>& pendingFileChanges() const { return m_pendingFileChanges; }
    void recordFileChange(const BridgeFileChangeSummary& change);
    QHash<QString, BridgeFileChangeSummary> takePendingFileChanges();

private:
    std::optional<qint64> m_statusPanelMessageID;
    TelegramLiveMessage m_liveResponse;
    TelegramLiveMessage m_liveStatus;
    QHash<QString, BridgeFileChangeSummary> m_pendingFileChanges;
};

} // namespace corvane
