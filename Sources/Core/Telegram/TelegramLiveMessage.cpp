#include "Telegram/TelegramLiveMessage.h"

namespace corvane {

void TelegramLiveMessage::show(qint64 messageID, QString text) {
    m_messageID = messageID;
    m_text = std::move(text);
}

void TelegramLiveMessage::forget() {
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
