#pragma once

#include "Telegram/TelegramLiveUpdateTask.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

namespace corvane {

// One live message of a chat, the message that shows a running agent's reply or status and is edited in
// place as it grows: its id and the text it shows (kept together), the newest text not yet written into
// it, and the delayed task that will write that text. There is at most one task: setting one cancels the
// one it replaces, and ending it cancels it. Forgetting the message leaves it in the chat.
class TelegramLiveMessage {
public:
    std::optional<qint64> messageID() const { return m_messageID; }
    // The text the message shows, as last sent or edited.
    const std::optional<QString>& text() const { return m_text; }
    // A sent message becomes the live one.
    void show(qint64 messageID, QString text);
    // A delivered answer takes the retired live message's place. It belongs to the chat now: it is never
    // deleted and never overwritten with progress; the next progress starts a message of its own.
    void adopt(qint64 messageID, QString text);
    bool isAdopted() const { return m_adopted; }
    // An edit went through.
    void setText(QString text) { m_text = std::move(text); }
    std::optional<qint64> takeMessageID() {
        m_adopted = false;
        return std::exchange(m_messageID, std::nullopt);
    }
    void forgetText() { m_text.reset(); }
    void forget();

    const std::optional<QString>& pendingText() const { return m_pendingText; }
    void setPendingText(QString text) { m_pendingText = std::move(text); }
    std::optional<QString> takePendingText() { return std::exchange(m_pendingText, std::nullopt); }

    bool hasUpdateTask() const { return m_updateTask.has_value(); }
    void setUpdateTask(TelegramLiveUpdateTask task) { m_updateTask = std::move(task); }
    void endUpdateTask() { m_updateTask.reset(); }
    // Ends the task and drops the text it would have written.
    void cancelUpdate();
    // Cancels the update and forgets the message.
    void reset();

private:
    std::optional<qint64> m_messageID;
    std::optional<QString> m_text;
    bool m_adopted = false;
    std::optional<QString> m_pendingText;
    std::optional<TelegramLiveUpdateTask> m_updateTask;
};

} // namespace corvane
