/*
 * Switches a live message between shown, adopted and forgotten, changing its id, text and adopted
 * flag together.
 */
#include "Telegram/TelegramLiveMessage.h"

namespace corvane {

void TelegramLiveMessage::show(qint64 messageID, QString text) {
    m_messageID = messageID;
    m_text = std::move(text);
    m_adopted = false;
}

void TelegramLiveMessage::adopt(qint64 messageID, QString text) {
    show(messageID, std::move(text));
    // Must follow show(), which clears the flag for ordinary messages.
    m_adopted = true;
}

void TelegramLiveMessage::forget() {
    m_adopted = false;
    m_messageID.reset();
    m_text.reset();
}

void TelegramLiveMessage::cancelUpdate() {
    endUpdateTask();
    m_pendingText.reset();
}

void TelegramLiveMessage::reset() {
    cancelUpdate();
    forget();
}

} // namespace corvane
