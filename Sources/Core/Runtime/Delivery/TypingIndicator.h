#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

class QTimer;

namespace corvane {

class TelegramBotAPI;

// The chat's "typing" action for as long as a run lasts: sent at once and then every 4 seconds until the
// indicator is stopped or destroyed, or its Bot API client goes. Failures are dropped: the next beat tries
// again.
class TypingIndicator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultInterval{4000};

    TypingIndicator(TelegramBotAPI& botAPI, QString token, QString chatID,
                    std::chrono::milliseconds interval = defaultInterval, QObject* parent = nullptr);

    void start();
    void stop();
    bool isActive() const;

private:
    void beat();

    QPointer<TelegramBotAPI> m_botAPI;
    QString m_token;
    QString m_chatID;
    QTimer* m_timer;
};

} // namespace corvane
