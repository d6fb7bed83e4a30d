#pragma once

#include "Telegram/TelegramBotAPIError.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <expected>
#include <optional>

namespace corvane {

class BridgeLog;
class InteractionHosts;
class LiveResponseMessages;
class TelegramFrontAdapter;

// Turns one answer into the Telegram messages of a chat, in order: the text capped at 12000 characters and
// sent in pieces of 3900 (a message with buttons as one message cut at 3900), then the follow-ups, then the
// documents, then the "Changed files" summary. An agent message the live machinery holds back comes first
// unless this answer repeats it, and then it is never posted; the chat's live progress is retired next, and
// the agent's last message, when the live machinery posted it and this answer repeats it, as soon as the
// answer's first message is in. Every message goes without parse mode and with link previews off. A message
// that Telegram refuses for now (429) is sent once more after the wait it names; any other failure ends the
// delivery and is returned.
class OutboundDelivery : public QObject {
    Q_OBJECT
public:
    using Result = std::expected<void, TelegramBotAPIError>;

    OutboundDelivery(TelegramFrontAdapter& front, LiveResponseMessages& live, InteractionHosts& hosts,
                     BridgeLog& log, QObject* parent = nullptr);

    // `hostKey` names the interaction under which the message's buttons are known, when there is one.
    QCoro::Task<Result> sendMessage(QString token, QString chatID, BridgeSurfaceMessage message,
                                    std::optional<qint64> replyToMessageID = std::nullopt,
                                    std::optional<QString> hostKey = std::nullopt);
    QCoro::Task<Result> sendText(QString token, QString chatID, QString text,
                                 std::optional<qint64> replyToMessageID = std::nullopt);

    // Whether no delivery is under way.
    bool isIdle() const { return m_delivering == 0; }

signals:
    // Just before each request leaves.
    void sending(const QString& chatID);

private:
    // One sendMessage, with the one retry a rate limit earns; the sent message's id when Telegram gave one.
    QCoro::Task<std::expected<std::optional<qint64>, TelegramBotAPIError>>
    sendOne(QString token, QString chatID, QString text, std::optional<qint64> replyTo,
            std::optional<BridgeSurfaceKeyboard> keyboard);
    // Ends the chat's live status and the live messages of its runs that are over (a run still at work
    // keeps its own), so that the answer takes their place.
    QCoro::Task<void> retireLiveState(QString token, QString chatID);
    // Deletes the agent's final message that this answer, now in the chat, repeats.
    QCoro::Task<void> retireRepeatedFinal(QString token, QString chatID, quint64 claim);

    TelegramFrontAdapter& m_front;
    LiveResponseMessages& m_live;
    InteractionHosts& m_hosts;
    BridgeLog& m_log;
    int m_delivering = 0;
};

} // namespace corvane
