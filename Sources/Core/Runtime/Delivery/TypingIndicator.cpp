#include "Runtime/Delivery/TypingIndicator.h"

#include "Telegram/TelegramBotAPI.h"

#include <QTimer>

namespace corvane {

TypingIndicator::TypingIndicator(TelegramBotAPI& botAPI, QString token, QString chatID,
                                 std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_botAPI(&botAPI), m_token(std::move(token)), m_chatID(std::move(chatID)),
      m_timer(new QTimer(this)) {
    m_timer->setInterval(interval);
    connect(m_timer, &QTimer::timeout, this, &TypingIndicator::beat);
    // The runtime's client may go first: the run that holds this indicator can outlive it.
    connect(&botAPI, &QObject::destroyed, m_timer, &QTimer::stop);
}

void TypingIndicator::start() {
    if (m_timer->isActive() || !m_botAPI)
        return;
    beat();
    m_timer->start();
}

void TypingIndicator::stop() {
    m_timer->stop();
}

bool TypingIndicator::isActive() const {
    return m_timer->isActive();
}

void TypingIndicator::beat() {
    // The answer is not awaited here: a slow Bot API must not stretch the beat.
    [](QPointer<TelegramBotAPI> api, QString token, QString chatID) -> QCoro::Task<void> {
        if (api)
            co_await api->sendChatAction(token, chatID, QStringLiteral("typing"));
    }(m_botAPI, m_token, m_chatID);
}

} // namespace corvane
