#pragma once

#include "Runtime/Base/TelegramRetry.h"
#include "Runtime/Delivery/KeptAnswers.h"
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
// that fails for a passing reason (no connection, a time-out, a 5xx, a 429) is tried again as the retry
// policy says, so that a short outage delays it rather than loses it; a refusal for good ends the delivery
// and is returned. What a delivery still has to send is known (`undelivered`), so that a quit keeps it.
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

    void setRetryPolicy(TelegramRetryPolicy policy) { m_retry = std::move(policy); }
    const TelegramRetryPolicy& retryPolicy() const { return m_retry; }

    // The texts that the deliveries under way have still to send, per delivery, in order.
    QList<KeptAnswer> undelivered() const;
    // The program ends: what is still to be sent, then what waits to be (`queued`), and the live messages
    // still shown (`liveLeft`), are kept for the bot, to be sent and deleted at the next start.
    void keepUndelivered(const QString& token, const QList<KeptAnswer>& liveLeft,
                         const QList<KeptAnswer>& queued = {}) const;
    // Deletes the live messages and sends what an earlier quit kept for `chatID`, the chat the bot serves,
    // in order, each forgotten once Telegram has taken it; what Telegram could not take yet stays kept for
    // the next start, and what was kept for a chat the bot no longer serves is not sent.
    QCoro::Task<void> deliverKept(QString token, QString chatID);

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

    // A delivery's texts not yet sent: registered when it begins, emptied as they are sent, forgotten
    // when it ends.
    struct Pending {
        quint64 number = 0;
        KeptAnswer answer;
    };
    quint64 beginPending(const QString& chatID, QStringList texts);
    void endPending(quint64 number);
    void delivered(const QString& chatID, const QString& text);

    TelegramFrontAdapter& m_front;
    LiveResponseMessages& m_live;
    InteractionHosts& m_hosts;
    BridgeLog& m_log;
    int m_delivering = 0;
    TelegramRetryPolicy m_retry;
    QList<Pending> m_pending;
    quint64 m_nextPending = 1;
    bool m_deliveringKept = false;
};

} // namespace corvane
