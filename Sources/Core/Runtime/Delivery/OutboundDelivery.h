#pragma once

#include "Runtime/Base/ChatOutbox.h"
#include "Telegram/TelegramBotAPIError.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class BridgeLog;
class ChatOutbox;
class InteractionHosts;
class LiveResponseMessages;

// Turns one answer into the Telegram messages of a chat, in order: the text capped at 12000 characters and
// sent in pieces of 3900 (a message with buttons as one message cut at 3900), then the follow-ups, then the
// documents, then the "Changed files" summary. An agent message the live machinery holds back comes first
// unless this answer repeats it, and then it is never posted; the chat's live progress is retired next, and
// the agent's last message, when the live machinery posted it and this answer repeats it, as soon as the
// answer's first message is in. Every message goes without parse mode and with link previews off, through
// the chat's outbox: queued (and so on disk) before anything is awaited, held back until what must come
// before it is queued too, then waited for. A passing failure is the outbox's to outlast; a refusal for
// good drops that message alone, and the first one is returned once the rest has gone.
class OutboundDelivery : public QObject {
    Q_OBJECT
public:
    using Result = std::expected<void, TelegramBotAPIError>;

    OutboundDelivery(ChatOutbox& outbox, LiveResponseMessages& live, InteractionHosts& hosts, BridgeLog& log,
                     QObject* parent = nullptr);

    // `hostKey` names the interaction under which the message's buttons are known, when there is one.
    // `queued` is called once every message of the answer is in the outbox: from then on the answer
    // reaches the chat whatever happens to this program. `claimed`: the agent's message the answer takes
    // the place of, claimed when the answer was made (`claimRepeated`), else claimed now. `kept`: the
    // answer as it was kept when it was made (`keepAsItIs`), whose pieces become the answer's, in their
    // places; those it does not need go.
    QCoro::Task<Result> sendMessage(QString token, QString chatID, BridgeSurfaceMessage message,
                                    std::optional<qint64> replyToMessageID = std::nullopt,
                                    std::optional<QString> hostKey = std::nullopt,
                                    std::function<void()> queued = {},
                                    std::optional<quint64> claimed = std::nullopt, QList<quint64> kept = {});
    // An answer that waits for its turn is in the chat's outbox from when it is made, held, as it would
    // go without what it answers (its reply and its buttons): a later program sends it in that place
    // should this one end first, and in its turn it goes from there (`sendMessage`'s `kept`).
    QList<quint64> keepAsItIs(const QString& token, const QString& chatID,
                              const BridgeSurfaceMessage& message);
    // An answer that waits for its turn before it is sent (a window's copy behind others) claims the
    // agent's message it repeats now, while its run's end still waits for its reply: that message is then
    // never posted beside it, however long the turn takes. The claim goes to `sendMessage`, or back with
    // `releaseClaim` when the answer is not sent after all (the message is then posted).
    std::optional<quint64> claimRepeated(const QString& chatID, const BridgeSurfaceMessage& message);
    void releaseClaim(const QString& token, const QString& chatID, quint64 claim);
    QCoro::Task<Result> sendText(QString token, QString chatID, QString text,
                                 std::optional<qint64> replyToMessageID = std::nullopt,
                                 QList<quint64> kept = {});

    // Whether no delivery is under way.
    bool isIdle() const { return m_delivering == 0; }

signals:
    // Just before each request for a chat leaves.
    void sending(const QString& chatID);

private:
    // What an answer becomes in the chat, before anything is sent.
    struct Shaped {
        QString mainText;
        QStringList mainPieces; // one with buttons, else the text's pieces
        QStringList followUpPieces;
        bool isEmpty(const BridgeSurfaceMessage& message) const {
            return mainPieces.isEmpty() && followUpPieces.isEmpty() && message.attachments.isEmpty();
        }
    };
    // One queued message of an answer and what it is.
    struct Queued {
        enum class Role { main, followUp, document };
        quint64 number = 0;
        Role role = Role::main;
        qsizetype index = 0; // among the main pieces
        QString shown;       // the text, or a document's name
    };

    static Shaped shape(const BridgeSurfaceMessage& message);
    // Queues the answer's messages, held back, each in the place of the `kept` piece of its rank while
    // there is one; the kept pieces left over go.
    QList<Queued> queueHeld(const QString& token, const QString& chatID, const Shaped& shaped,
                            const BridgeSurfaceMessage& message, std::optional<qint64> replyToMessageID,
                            const QList<quint64>& kept = {});
    // `piece`, held, in the place of `kept` when that is a held piece, else behind what waits.
    quint64 queueInPlace(const QString& token, OutboxPiece piece, std::optional<quint64> kept);
    // What of the chat's live state goes before the answer: what the runs held back, the posts on their
    // way, and the live messages of the runs that are over.
    QCoro::Task<void> settleLiveState(QString token, QString chatID);
    // How each queued message ends, asked for at once so that none is missed.
    using Outcomes = std::vector<QCoro::Task<std::optional<ChatOutbox::Outcome>>>;
    Outcomes outcomesOf(const QList<quint64>& numbers);
    // Waits for each queued message in turn and does what its landing calls for.
    QCoro::Task<Result> followQueued(QString token, QString chatID, BridgeSurfaceMessage message,
                                     QList<Queued> queued, Outcomes outcomes, std::optional<quint64> repeated,
                                     std::optional<QString> hostKey);
    // A message whose buttons are in the chat is known under its Telegram key and the window's.
    void rememberButtons(const QString& chatID, qint64 messageID, const BridgeSurfaceMessage& message,
                         const std::optional<QString>& hostKey);
    // Deletes the agent's final message that this answer, now in the chat, repeats.
    QCoro::Task<void> retireRepeatedFinal(QString token, QString chatID, quint64 claim);

    ChatOutbox& m_outbox;
    LiveResponseMessages& m_live;
    InteractionHosts& m_hosts;
    BridgeLog& m_log;
    int m_delivering = 0;
};

} // namespace corvane
